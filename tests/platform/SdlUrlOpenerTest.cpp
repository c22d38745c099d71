// The desktop opener says so when the desktop has nothing to open an address with, rather than
// reporting success for a page that never opens.
#include "platform/SdlUrlOpener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>

#include "support/ScratchDir.h"

namespace platform {
namespace {

TEST(SdlUrlOpenerTest, FindsTheOpenerOnlyAsAnExecutableOnThePath) {
    testsupport::ScratchDir scratch;
    const auto bin = scratch / "bin";
    const auto other = scratch / "other";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(other);
    std::ofstream(other / "xdg-open") << "not executable";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    EXPECT_EQ(SdlUrlOpener::FindOnPath("xdg-open", other.string() + "::" + bin.string()), bin / "xdg-open");
    EXPECT_EQ(SdlUrlOpener::FindOnPath("xdg-open", other.string()), std::nullopt);
    EXPECT_EQ(SdlUrlOpener::FindOnPath("xdg-open", ""), std::nullopt);
}

TEST(SdlUrlOpenerTest, WithoutAnOpenerTheOpenFailsWithTheReason) {
    testsupport::ScratchDir scratch;
    const char* saved = std::getenv("PATH");
    const std::string restore = saved != nullptr ? saved : "";
    ASSERT_EQ(::setenv("PATH", scratch.path().c_str(), 1), 0);
    const common::Status opened = SdlUrlOpener().Open("https://keyfinch.example/");
    ::setenv("PATH", restore.c_str(), 1);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().find("xdg-open"), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace platform
