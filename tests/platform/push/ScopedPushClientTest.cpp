// A screen's view of the process-wide push client: a reset (the screen rebuilt) drops the old
// screen's check and handlers, and a handler of the new screen still learns the token. On the real
// client with a broker address where nobody listens, so nothing leaves the machine.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/push/MosquittoPushClient.h"
#include "platform/push/ScopedPushClient.h"
#include "support/TempFolder.h"

namespace platform {
namespace {

class ScopedPushClientTest : public ::testing::Test {
protected:
    kftest::TempFolder scratch;
    MosquittoPushClient inner{{.brokerUrl = "mqtt://127.0.0.1:9", .caFile = "", .dataDir = scratch.Path()}};
    ScopedPushClient screen{inner};
};

TEST_F(ScopedPushClientTest, AResetDropsTheOldScreensCheckAndHandlers) {
    std::vector<std::string> calls;
    screen.CheckDependencies([&](PushDependencyStatus) { calls.push_back("old check"); });
    screen.Reset();
    screen.CheckDependencies([&](PushDependencyStatus status) {
        calls.push_back(status == PushDependencyStatus::Available ? "new check: available"
                                                                  : "new check: other");
    });
    screen.Poll();
    EXPECT_EQ(calls, std::vector<std::string>{"new check: available"});
}

TEST_F(ScopedPushClientTest, EveryScreensTokenHandlerLearnsTheTokenOnce) {
    screen.SetTokenRegistrationOnInit(true);
    screen.Initialise();
    std::vector<std::string> first;
    screen.AddTokenHandler([&](const std::string& token) { first.push_back(token); });
    screen.Poll();
    screen.Poll();
    ASSERT_EQ(first, std::vector<std::string>{inner.Token()});

    screen.Reset();
    std::vector<std::string> second;
    screen.AddTokenHandler([&](const std::string& token) { second.push_back(token); });
    screen.Poll();
    screen.Poll();
    EXPECT_EQ(second, std::vector<std::string>{inner.Token()});
    EXPECT_EQ(first.size(), 1u) << "the old screen's handler is not called again";
}

}  // namespace
}  // namespace platform
