#pragma once
// One font cache over the bundled fonts, shared by the tests of a suite.
#include <gtest/gtest.h>

#include <memory>

#include "engine/gfx/FontCache.h"

namespace engine {

inline FontSettings BundledFonts() {
    return FontSettings{KEYFINCH_ASSET_DIR "/fonts/DejaVuSans.ttf",
                        KEYFINCH_ASSET_DIR "/fonts/DejaVuSans-Bold.ttf"};
}

class FontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto created = FontCache::Create(BundledFonts());
        ASSERT_TRUE(created.ok()) << created.error();
        fonts_ = std::move(created).value();
    }
    static void TearDownTestSuite() { fonts_.reset(); }
    FontCache& Fonts() { return *fonts_; }

    static inline std::unique_ptr<FontCache> fonts_;
};

}  // namespace engine
