// The administrator's push sender on the real screen: a send through the real keyfinch-server's
// push gateway to a real mosquitto broker reaches a subscribed device; a wrong server key ends in
// the connection alert after the sender's retries; and the two components that show the
// connection alert never keep a "dialog is up" flag without a dialog.
#include "AppFixture.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"
#include "support/PushGatewayServer.h"
#include "support/ServerProcess.h"

#include <nlohmann/json.hpp>

#include "app/dialogs/CodeDialogBox.h"
#include "app/dialogs/SendNotifications.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using namespace std::chrono_literals;

constexpr const char* kConnection = "Please check your connection.";
constexpr const char* kConfirmation = "CAUTION - ARE YOU SURE?";

class AdminPushTest : public AppFixture {
protected:
    void SetUp() override {
        if (!kftest::MosquittoBroker::Installed()) {
            GTEST_SKIP() << "mosquitto is not installed";
        }
        ASSERT_TRUE(broker.Start().ok()) << broker.Log();
        service = std::make_unique<kftest::ServerProcess>(kftest::WithPushGateway({}, broker, key));
        ASSERT_TRUE(service->Start().ok()) << service->Log();
        ASSERT_TRUE(kftest::WaitForPushGateway(*service)) << service->Log();
        now = common::NowUtc();
        WriteConsentedSave();
        options.environment.config.apiEndpoint = service->BaseUrl();
        options.environment.config.codesPath = "/codes";
        options.environment.config.apiUsername = "admin";
        options.environment.config.apiPassword = "admin-password";
        options.environment.settings.appManager.adminMode = true;
    }

    void LaunchWithKey(const std::string& serverKey) {
        options.environment.config.pushServerKey = serverKey;
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return !Controller().List().ShiftCodes().empty(); })) << service->Log();
        Settle();
        // The first start announces the newest sample code.
        if (!DialogTitles().empty()) {
            Dialogs().front()->Hide();
            Settle();
        }
        ASSERT_TRUE(DialogTitles().empty());
    }
    // Opens the push dialog, chooses the topic by its caption and confirms the send.
    void SendTo(const std::string& caption) {
        ASSERT_TRUE(Tap("SEND PUSH NOTIFICATION"));
        Settle();
        ASSERT_TRUE(Tap("Choose a topic"));
        Settle();
        ASSERT_TRUE(Tap(caption));
        Settle();
        ASSERT_TRUE(Tap("SEND"));
        Settle();
        ASSERT_EQ(DialogTitles(), std::vector<std::string>{kConfirmation});
        ASSERT_TRUE(Tap("YES"));
    }
    SendNotifications& Sender() { return *Controller().Screen().codeDialogBox->notificationAPI; }
    std::size_t LogLinesStartingWith(const std::string& prefix) const {
        std::size_t count = 0;
        for (const std::string& line : app->GetLog().Lines()) {
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    const std::string key = "key=" + kftest::RandomHex(24);
    kftest::MosquittoBroker broker;
    std::unique_ptr<kftest::ServerProcess> service;
};

TEST_F(AdminPushTest, ASendReachesEveryDeviceOnTheTopic) {
    kftest::MqttProbe device(broker.Url());
    ASSERT_TRUE(device.Subscribe("keyfinch/topics/#").ok());
    LaunchWithKey(key);
    EXPECT_EQ(Sender().serverEndpoint, service->BaseUrl() + "/push/send");

    SendTo("Borderlands 3");
    ASSERT_TRUE(FramesUntil([&] { return DialogTitles().size() == 2; })) << service->Log();
    EXPECT_EQ(DialogTitles(), (std::vector<std::string>{kConfirmation, "Success"}));
    EXPECT_TRUE(Logged("Push notification sent sucessfully to bl3"));
    EXPECT_TRUE(Sender().popupDisplayed);

    const auto message = device.WaitForMessage(10s);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->topic, "keyfinch/topics/bl3");
    const auto& settings = options.environment.settings.sendNotifications;
    EXPECT_NE(message->payload.find(settings.title), std::string::npos) << message->payload;
    EXPECT_NE(message->payload.find(settings.body), std::string::npos) << message->payload;

    Settle();
    ASSERT_TRUE(Tap("OK"));
    Settle();
    EXPECT_FALSE(Sender().popupDisplayed);
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{kConfirmation});
}

TEST_F(AdminPushTest, AWrongKeyIsRefusedAtOnceInTheGatewaysOwnWords) {
    LaunchWithKey("key=" + kftest::RandomHex(24));
    SendTo("Debug");
    ASSERT_TRUE(FramesUntil([&] { return DialogTitles().size() == 2; })) << service->Log();
    EXPECT_EQ(DialogTitles(), (std::vector<std::string>{kConfirmation, "Push not sent"}));
    EXPECT_EQ(Dialogs()[1]->bodyTMP->Text(), "The push server key is missing or wrong");
    EXPECT_EQ(LogLinesStartingWith("Running PostNotification() coroutine..."), 1u);
    EXPECT_EQ(LogLinesStartingWith("PostNotification failed: HTTP 401"), 1u);
    EXPECT_EQ(Sender().retryCount, 0);

    // Nothing is sent again on its own.
    Wait(3);
    EXPECT_EQ(LogLinesStartingWith("Running PostNotification() coroutine..."), 1u);

    // OK closes it; the next YES tries once more, and is refused alike.
    ASSERT_TRUE(Tap("OK"));
    Settle();
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{kConfirmation});
    ASSERT_TRUE(Tap("YES"));
    ASSERT_TRUE(FramesUntil([&] { return DialogTitles().size() == 2; })) << service->Log();
    EXPECT_EQ(LogLinesStartingWith("Running PostNotification() coroutine..."), 2u);
}

// The confirmation shows what will be sent; with the broker gone the gateway answers 503 with its
// Retry-After, which the sender waits (not its own retryDelay) before each of its retries.
TEST_F(AdminPushTest, TheConfirmationShowsTheMessageAndABusyGatewayIsWaitedFor) {
    auto& push = options.environment.settings.sendNotifications;
    push.retryDelay = 0.25F;
    LaunchWithKey(key);
    ASSERT_TRUE(broker.Stop().ok());
    ASSERT_TRUE(service->WaitForLog("push gateway lost the broker")) << service->Log();
    SendTo("Borderlands 3");
    EXPECT_EQ(
        Dialogs()[0]->bodyTMP->Text(),
        "Are you sure you want to send a push notification to all devices subscribed to the topic 'bl3' "
        "?\n\nTitle: " +
            push.title + "\nBody: " + push.body);

    const std::string start = "Running PostNotification() coroutine...";
    std::vector<double> starts;
    std::vector<double> failures;
    std::size_t seen = 0;
    ASSERT_TRUE(FramesUntil(
        [&] {
            const auto& lines = app->GetLog().Lines();
            for (; seen < lines.size(); ++seen) {
                const double at = app->GetScene().GetClock().Time();
                if (lines[seen] == start) {
                    starts.push_back(at);
                } else if (lines[seen].rfind("PostNotification failed: HTTP 503", 0) == 0) {
                    failures.push_back(at);
                }
            }
            return DialogTitles().size() == 2;
        },
        6000))
        << service->Log();
    EXPECT_EQ(DialogTitles(), (std::vector<std::string>{kConfirmation, kConnection}));
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(push.maxRetrys));
    ASSERT_EQ(failures.size(), starts.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        EXPECT_NEAR(starts[i + 1] - failures[i], 1.0, 3.0 / 60) << "wait " << i;
    }
}

// Both the code service client and the push sender show "Please check your connection.": whichever
// asks second while the first one's dialog still pops in is suppressed, and must not believe its
// own dialog is up.
TEST_F(AdminPushTest, TheTwoConnectionAlertsNeverLeaveAFlagWithoutADialog) {
    LaunchWithKey(key);
    KeyfinchAPI& api = *Controller().Screen().api;
    const auto connectionDialogs = [&] {
        const auto titles = DialogTitles();
        return static_cast<int>(std::count(titles.begin(), titles.end(), kConnection));
    };
    const auto flags = [&] { return int{api.popupDisplayed} + int{Sender().popupDisplayed}; };

    struct Case {
        const char* what;
        bool senderFirst;
        bool settleBetween;
    };
    for (const Case& c :
         {Case{"client, then sender at once", false, false}, Case{"sender, then client at once", true, false},
          Case{"client, then sender later", false, true}, Case{"sender, then client later", true, true}}) {
        SCOPED_TRACE(c.what);
        const auto first = [&] { c.senderFirst ? Sender().APIErrorPopup() : api.APIErrorPopup(); };
        const auto second = [&] { c.senderFirst ? api.APIErrorPopup() : Sender().APIErrorPopup(); };
        first();
        if (c.settleBetween) {
            Settle();
        }
        second();
        Settle();
        EXPECT_EQ(flags(), connectionDialogs());
        EXPECT_EQ(connectionDialogs(), c.settleBetween ? 2 : 1);
        // Every dialog's RETRY clears its owner's flag; then both can show again.
        while (connectionDialogs() > 0) {
            ASSERT_TRUE(Tap("RETRY"));
            Settle();
            EXPECT_EQ(flags(), connectionDialogs());
        }
        EXPECT_FALSE(api.popupDisplayed);
        EXPECT_FALSE(Sender().popupDisplayed);
        ASSERT_TRUE(FramesUntil([&] { return !Controller().Screen().loadingPanel->ActiveSelf(); }));
    }
}

}  // namespace
}  // namespace kftest
