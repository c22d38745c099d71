// The first start of a fresh install against the real keyfinch-server (SQLite, sample codes,
// free loopback port): the terms, the welcome text, the reload, and the fetch that fills the
// controller's code list with what the server holds.
#include "AppFixture.h"
#include "support/ServerProcess.h"

#include <nlohmann/json.hpp>

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

class RealServerTest : public AppFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start().ok()) << service.Log();
        UseService(service.BaseUrl());
        now = common::NowUtc();  // the server issues tokens by its own clock
    }

    kftest::ServerProcess service;
};

TEST_F(RealServerTest, AcceptingTheTermsFetchesTheServersCodes) {
    Launch();
    Settle();
    ASSERT_TRUE(Tap("Accept"));
    Settle();
    ASSERT_TRUE(Tap("I UNDERSTAND"));
    ASSERT_TRUE(FramesUntil([&] {
        return !Controller().List().ShiftCodes().empty() && !Controller().Screen().loadingPanel->ActiveSelf();
    })) << service.Log();

    std::ifstream sample(kftest::ServerOptions::SampleCodesFile());
    const auto codes = nlohmann::json::parse(sample);
    ASSERT_EQ(Controller().List().ShiftCodes().size(), codes.size());
    std::vector<std::string> expected;
    for (const auto& code : codes) {
        expected.push_back(code.at("code").get<std::string>());
    }
    std::vector<std::string> fetched;
    for (const auto& code : Controller().List().ShiftCodes()) {
        fetched.push_back(code->Code());
    }
    std::sort(expected.begin(), expected.end());
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, expected);
    // The session the fetch opened is kept for the next start.
    EXPECT_NE(SavedOnDisk().session_id, -1);
    EXPECT_FALSE(SavedOnDisk().access_token.empty());
}

}  // namespace
}  // namespace kftest
