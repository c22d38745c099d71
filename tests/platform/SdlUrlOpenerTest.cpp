// The desktop opener says so when the desktop has nothing to open an address with, rather than
// reporting success for a page that never opens: xdg-open missing, or run and giving up.
#include "platform/SdlUrlOpener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TempFolder.h"

namespace platform {
namespace {

// Puts `folder` alone on the PATH for the life of the object.
class PathOverride {
public:
    explicit PathOverride(const std::filesystem::path& folder) {
        const char* saved = std::getenv("PATH");
        restore_ = saved != nullptr ? saved : "";
        ::setenv("PATH", folder.c_str(), 1);
    }
    ~PathOverride() { ::setenv("PATH", restore_.c_str(), 1); }

private:
    std::string restore_;
};

// Collects the late failures until the opener has nothing under way (bounded by a generous limit).
std::vector<LateOpenFailure> OutcomeOf(SdlUrlOpener& opener) {
    std::vector<LateOpenFailure> failures;
    for (int i = 0; i < 2000 && opener.AwaitingOutcome(); ++i) {
        for (LateOpenFailure& failure : opener.TakeLateFailures()) {
            failures.push_back(std::move(failure));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(opener.AwaitingOutcome());
    return failures;
}

TEST(SdlUrlOpenerTest, FindsTheOpenerOnlyAsAnExecutableOnThePath) {
    kftest::TempFolder scratch;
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
    kftest::TempFolder scratch;
    const common::Status opened = [&] {
        PathOverride path(scratch.Path());
        return SdlUrlOpener().Open("https://keyfinch.example/");
    }();
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().find("xdg-open"), std::string::npos) << opened.error();
}

// An xdg-open that runs is given the address; one that exits non-zero (no browser) is reported
// once, after Open has returned, with the address and its status; one that exits 0 is not.
TEST(SdlUrlOpenerTest, AnOpenerThatGivesUpIsReportedAfterItsExit) {
    struct Case {
        int exitCode;
        bool reported;
    };
    for (const Case c : {Case{1, true}, Case{0, false}, Case{3, true}}) {
        SCOPED_TRACE(c.exitCode);
        kftest::TempFolder scratch;
        const auto given = scratch / "given";
        std::ofstream(scratch / "xdg-open")
            << "#!/bin/sh\nprintf '%s' \"$1\" > '" << given.string() << "'\nexit " << c.exitCode << "\n";
        std::filesystem::permissions(scratch / "xdg-open", std::filesystem::perms::owner_all);
        SdlUrlOpener opener;
        {
            PathOverride path(scratch.Path());
            ASSERT_TRUE(opener.Open("https://keyfinch.example/terms?a=1&b=2").ok());
        }
        const std::vector<LateOpenFailure> failures = OutcomeOf(opener);
        std::stringstream passed;
        passed << std::ifstream(given).rdbuf();
        EXPECT_EQ(passed.str(), "https://keyfinch.example/terms?a=1&b=2");
        if (!c.reported) {
            EXPECT_TRUE(failures.empty());
            continue;
        }
        ASSERT_EQ(failures.size(), 1U);
        EXPECT_EQ(failures[0].address, "https://keyfinch.example/terms?a=1&b=2");
        EXPECT_NE(failures[0].reason.find("status " + std::to_string(c.exitCode)), std::string::npos)
            << failures[0].reason;
        EXPECT_TRUE(opener.TakeLateFailures().empty());
    }
}

TEST(SdlUrlOpenerTest, AnAddressThatLooksLikeAnOptionIsRefused) {
    EXPECT_FALSE(SdlUrlOpener().Open("--help").ok());
    EXPECT_FALSE(SdlUrlOpener().Open("").ok());
}

}  // namespace
}  // namespace platform
