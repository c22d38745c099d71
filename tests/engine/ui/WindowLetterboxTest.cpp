// Where a resized window puts the portrait drawing: the largest size of its shape that fits,
// centred, with bars left and right on a wide window and above and below on a tall one.
#include <gtest/gtest.h>

#include "engine/backend/SdlWindowBackend.h"

namespace engine {
namespace {

struct LetterboxCase {
    PixelSize window;
    PixelRect placed;
};

TEST(WindowLetterboxTest, FitsThePortraitShapeCentredInAnyWindow) {
    const PixelSize shape{540, 960};
    const LetterboxCase cases[] = {
        {{540, 960}, {0, 0, 540, 960}},      // as opened
        {{1080, 1920}, {0, 0, 1080, 1920}},  // larger, same shape
        {{1366, 768}, {467, 0, 432, 768}},   // a laptop screen: bars beside
        {{540, 1200}, {0, 120, 540, 960}},   // taller: bars above and below
        {{360, 640}, {0, 0, 360, 640}},      // the minimum
        {{405, 720}, {0, 0, 405, 720}},
    };
    for (const LetterboxCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window.w << "x" << c.window.h);
        const PixelRect placed = SdlWindowBackend::Letterbox(shape, c.window);
        EXPECT_FLOAT_EQ(placed.x, c.placed.x);
        EXPECT_FLOAT_EQ(placed.y, c.placed.y);
        EXPECT_FLOAT_EQ(placed.w, c.placed.w);
        EXPECT_FLOAT_EQ(placed.h, c.placed.h);
    }
}

}  // namespace
}  // namespace engine
