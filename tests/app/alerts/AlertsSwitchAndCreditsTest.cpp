// The alerts switch, the topic subscriptions and the alert-credit offer on the real screen. The
// push client is the real one: pointed at a loopback port where no broker listens, it passes its
// check (a broker that is away is no reason to give up alerts) and keeps the wanted topics in its
// file until it can connect; without a broker address it fails the check.
#include <gtest/gtest.h>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "app/alerts/CheckPlayServices.h"
#include "app/alerts/FirebaseManager.h"
#include "app/dialogs/CodeScreenFixture.h"
#include "app/screen/AlertCredits.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/AppMenu.h"
#include "app/screen/PushAlerts.h"
#include "platform/notify/RecordingNotifier.h"
#include "platform/push/MosquittoPushClient.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Runs the app on the real screen and checks how the alerts switch, the terms, the push check and
// the alert credits affect each other. Each test first sets the broker address and the scene
// settings, then launches, acts through buttons or directly on the controller, and waits for the
// push client to catch up. Results are compared in several places: the controller's flags, the
// saved data in memory and on disk, the topics in the push client's state file, the log and the
// dialogs. The tests that leave out AbsentBroker() run without a broker address.
class AlertsSwitchAndCreditsTest : public CodeScreenFixture {
protected:
    // Nothing listens there: connecting fails and is retried in the background.
    void AbsentBroker() { options.environment.config.brokerUrl = "mqtt://127.0.0.1:9"; }

    // Reads the state file anew on each call, so it shows what the client has written down rather
    // than what it holds in memory. An empty result can mean no topics, no file or a file that
    // does not parse.
    std::vector<std::string> WantedTopics() const {
        std::ifstream in(DataDir() / platform::MosquittoPushClient::kStateFile);
        if (!in) {
            return {};
        }
        // The last argument turns exceptions off: broken text gives a discarded value, which is
        // not an object, so the list stays empty.
        const auto state = nlohmann::json::parse(in, nullptr, false);
        std::vector<std::string> topics;
        if (state.is_object() && state.contains("topics")) {
            for (const auto& topic : state["topics"]) {
                topics.push_back(topic.get<std::string>());
            }
        }
        return topics;
    }
    std::string StatusText() {
        return app->GetScene()
            .Find("Canvas/AlertsBar/AlertsStatusText")
            ->GetComponent<engine::Label>()
            ->Text();
    }
    // The tests write through this reference before a launch, so that the app starts with the
    // changed settings.
    AppManagerSettings& Settings() { return options.environment.settings.appManager; }
};

TEST_F(AlertsSwitchAndCreditsTest, WithDebugPushTheSwitchJoinsAndLeavesFourTopics) {
    AbsentBroker();
    Settings().debugPush = true;
    LaunchWithCodes();
    Wait(1);
    EXPECT_TRUE(Controller().Push().firebaseReady);
    EXPECT_TRUE(SavedOnDisk().subscribedCodes);
    EXPECT_TRUE(SavedOnDisk().subscribedMarketing);
    EXPECT_THAT(WantedTopics(), UnorderedElementsAre("bl3", "debug", "marketing", "debug_marketing"));
    for (const char* line : {"Subscribed to topic: bl3", "Subscribed to topic: debug",
                             "Subscribed to topic: marketing", "Subscribed to topic: debug_marketing"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }
    EXPECT_EQ(StatusText(), "ON!");

    // Two taps in one frame change nothing.
    app->GetLog().ClearLines();
    Controller().Credits().ToggleNotifications();
    Controller().Credits().ToggleNotifications();
    Wait(1);
    EXPECT_TRUE(Saved().subscribedCodes);
    EXPECT_FALSE(LoggedStartingWith("Unsubscribed"));

    ASSERT_TRUE(Tap("DISABLE ALERTS"));
    Wait(1);
    EXPECT_EQ(StatusText(), "OFF!");
    EXPECT_NE(FindButton("ENABLE ALERTS"), nullptr);
    EXPECT_FALSE(SavedOnDisk().subscribedCodes);
    EXPECT_FALSE(SavedOnDisk().subscribedMarketing);
    EXPECT_FALSE(SavedOnDisk().wantsNotifications);
    EXPECT_TRUE(WantedTopics().empty());
    for (const char* line :
         {"Unsubscribed from topic: bl3", "Unsubscribed from topic: debug",
          "Unsubscribed from topic: marketing", "Unsubscribed from topic: debug_marketing"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }

    // The menu's entry switches them back on.
    OpenMenu();
    ASSERT_TRUE(Tap("ALERTS ON / OFF"));
    Wait(1);
    EXPECT_EQ(StatusText(), "ON!");
    EXPECT_THAT(WantedTopics(), UnorderedElementsAre("bl3", "debug", "marketing", "debug_marketing"));
}

// The second run starts from the subscriptions the first one saved. As the device already counts
// as subscribed, turning debugPush on afterwards adds neither debug nor debug_marketing.
TEST_F(AlertsSwitchAndCreditsTest,
       ADeviceAlreadySubscribedMakesNoCallAndTheTestTopicsComeOnlyWithANewSubscription) {
    AbsentBroker();
    LaunchWithCodes();
    Wait(1);
    EXPECT_THAT(WantedTopics(), UnorderedElementsAre("bl3", "marketing"));
    Close();

    Settings().debugPush = true;  // switched on once the device was subscribed without it
    Launch();
    app->GetLog().ClearLines();
    Wait(2);
    EXPECT_THAT(WantedTopics(), UnorderedElementsAre("bl3", "marketing"));
    EXPECT_FALSE(LoggedStartingWith("Subscribed to topic: "));
}

TEST_F(AlertsSwitchAndCreditsTest, AFailedCheckLeavesTheSubscriptionsWaitingAndSaysWhy) {
    // No broker address at all.
    LaunchWithCodes();
    Wait(3);
    EXPECT_FALSE(Controller().Push().firebaseReady);
    EXPECT_TRUE(Logged("Could not resolve all Firebase dependencies: UnavailableNoBrokerConfigured"));
    EXPECT_FALSE(Saved().subscribedCodes);
    EXPECT_FALSE(Saved().subscribedMarketing);
    EXPECT_TRUE(Controller().Push().Subscribing());  // the one pair still waits
    EXPECT_TRUE(WantedTopics().empty());
    // Nothing can arrive, so the bar says alerts are off and its button agrees; the switch keeps
    // the choice for a run where the client works.
    EXPECT_EQ(StatusText(), "OFF!");
    EXPECT_EQ(FindButton("DISABLE ALERTS"), nullptr);
    EXPECT_NE(FindButton("ENABLE ALERTS"), nullptr);
    EXPECT_TRUE(Saved().wantsNotifications);

    // A tap says why, in the push client's words, and changes nothing.
    ASSERT_TRUE(Tap("ENABLE ALERTS"));
    Settle();
    ASSERT_EQ(DialogTitles(), std::vector<std::string>{"Alerts can't work here"});
    EXPECT_THAT(Dialogs()[0]->bodyTMP->Text(), HasSubstr("no usable broker address"));
    ASSERT_TRUE(Tap("OK"));
    Settle();
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_TRUE(Saved().wantsNotifications);
    EXPECT_EQ(StatusText(), "OFF!");
    EXPECT_NE(FindButton("ENABLE ALERTS"), nullptr);
}

TEST_F(AlertsSwitchAndCreditsTest, AcceptingTheTermsRegistersTheTokenAndTheReloadedScreenSubscribes) {
    AbsentBroker();
    ServeCodes(CodesData());
    Launch();
    Settle();
    Wait(1);
    EXPECT_FALSE(Controller().Push().firebaseReady) << "no push check before consent";
    ASSERT_TRUE(Tap("Accept"));
    Settle();
    ASSERT_TRUE(Tap("I UNDERSTAND"));
    Wait(1.5);
    EXPECT_TRUE(Controller().Push().firebaseReady);
    EXPECT_TRUE(SavedOnDisk().subscribedCodes);
    EXPECT_EQ(Controller().Push().Token(), app->PushClient().Token());
    EXPECT_FALSE(Controller().Push().Token().empty());

    // The registration is a setting of the installation: the next run announces the token too.
    const std::string token = Controller().Push().Token();
    Close();
    Launch();
    Wait(1.5);
    EXPECT_EQ(Controller().Push().Token(), token);
}

TEST_F(AlertsSwitchAndCreditsTest, TheStandAloneCheckAndListenerRunTheSameCheck) {
    // Puts both components on one new object and gives them the scene's own push client and the
    // app's log. The returned pointer belongs to the current scene, so place() has to be called
    // again after a relaunch.
    const auto place = [this] {
        engine::Scene& scene = app->GetScene();
        // Both components get their client and log within this scope, before the next frame runs.
        engine::Scene::BuildScope build(scene);
        engine::GameObject& object = scene.CreateObject("Push");
        auto& check = object.AddComponent<CheckPlayServices>();
        check.client = &scene.GetServices().Get<platform::PushClient>();
        check.log = &app->GetLog();
        auto& manager = object.AddComponent<FirebaseManager>();
        manager.client = check.client;
        manager.log = check.log;
        return &manager;
    };
    LaunchWithCodes();  // no broker address
    app->GetLog().ClearLines();
    const FirebaseManager* manager = place();
    Wait(1);
    EXPECT_FALSE(manager->firebaseReady);
    const auto& lines = app->GetLog().Lines();
    // The log was cleared after the launch, which leaves one line for each of the two placed
    // components.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Could not resolve all Firebase dependencies: UnavailableNoBrokerConfigured"),
              2);

    Close();
    AbsentBroker();
    LaunchWithCodes();
    app->GetLog().ClearLines();
    manager = place();
    Wait(1);
    EXPECT_TRUE(manager->firebaseReady);
    // No flag of CheckPlayServices is read here, so the missing warning is what shows that its
    // check passed as well.
    EXPECT_FALSE(LoggedStartingWith("Could not resolve"));
}

// The offer: below the limit a rewarded advert, at or over it the paid app.
struct OfferCase {
    int maxAlerts;
    int credits;
    const char* title;
    // Only the start of the body is compared. "Our " is enough to tell the advert's text from the
    // limit's, which starts with "You".
    const char* bodyStart;
    const char* yes;
};

TEST_F(AlertsSwitchAndCreditsTest, TheOfferTurnsIntoThePaidAppAtTheLimit) {
    const std::vector<OfferCase> cases{
        {3, 0, "Receive New Keyfinch!",
         "Our <color=blue><u><link=\"PaidApp\">paid app</link></u></color> has", "GET A FREE ALERT"},
        {3, 2, "Receive New Keyfinch!", "Our ", "GET A FREE ALERT"},
        {3, 3, "Maximum Alerts Reached!", "You have reached the limit of 3 free alerts!", "PURCHASE NOW"},
        {3, 7, "Maximum Alerts Reached!", "You have reached the limit of 3 free alerts!", "PURCHASE NOW"},
        {0, 0, "Maximum Alerts Reached!", "You have reached the limit of 0 free alerts!", "PURCHASE NOW"},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxAlerts) + " / " + std::to_string(c.credits));
        Close();
        Settings().maxAlertsAvailable = c.maxAlerts;
        LaunchWithCodes();
        Saved().notificationCredit = c.credits;
        Controller().Credits().OfferNotificationCredit();
        Settle();
        ASSERT_EQ(Dialogs().size(), 1u);
        EXPECT_EQ(Dialogs()[0]->titleTMP->Text(), c.title);
        EXPECT_THAT(Dialogs()[0]->bodyTMP->Text(), StartsWith(c.bodyStart));
        EXPECT_NE(FindButton(c.yes), nullptr);
        EXPECT_NE(FindButton("NOT NOW"), nullptr);
        if (std::string(c.yes) == "PURCHASE NOW") {
            const std::size_t opened = opener.Opened().size();
            ASSERT_TRUE(Tap("PURCHASE NOW"));
            Settle();
            ASSERT_EQ(opener.Opened().size(), opened + 1);
            EXPECT_EQ(opener.Opened().back(), Settings().paidPlayStoreUrl);
            EXPECT_EQ(Dialogs().size(), 1u) << "the offer stays";
        }
        ASSERT_TRUE(Tap("NOT NOW"));
        Settle();
        EXPECT_TRUE(Dialogs().empty());
    }
}

TEST_F(AlertsSwitchAndCreditsTest, CreditingCountsSavesAndTellsTheUser) {
    LaunchWithCodes();
    Controller().Credits().GiveNotificationCredit();
    Settle();
    EXPECT_EQ(SavedOnDisk().notificationCredit, 1);
    ASSERT_EQ(DialogTitles(), std::vector<std::string>{"Code Alert Awarded!"});
    EXPECT_EQ(Dialogs()[0]->bodyTMP->Text(),
              "You now have 1 alert available!\n\nYou will be sent a notification\nas soon as a new code is "
              "found!\n");
    ASSERT_TRUE(Tap("OK"));
    Settle();

    Controller().Credits().GiveNotificationCredit();
    Settle();
    EXPECT_EQ(SavedOnDisk().notificationCredit, 2);
    EXPECT_THAT(Dialogs()[0]->bodyTMP->Text(), StartsWith("You now have 2 alerts available!"));
}

// A click on the desktop notification of a message that came while the window was behind others:
// the window comes to the front with the message on screen, and the list is fetched again.
TEST_F(AlertsSwitchAndCreditsTest, ClickingTheDesktopNotificationRaisesTheWindowWithTheMessage) {
    struct Case {
        const char* name;
        bool closedBeforeClick;
    };
    for (const Case& c : {Case{"message still up", false}, Case{"message closed since", true}}) {
        SCOPED_TRACE(c.name);
        CloseAndForget();
        platform::RecordingNotifier desktop;
        options.notifier = &desktop;
        LaunchWithCodes();
        ASSERT_TRUE(Step("focus lost"));
        Controller().Push().OnMessageReceived(platform::PushMessage{.messageId = "1",
                                                                    .from = "/topics/bl3",
                                                                    .title = "New Code Found!",
                                                                    .body = "A new shift code is out",
                                                                    .opened = false});
        ASSERT_EQ(desktop.Shown().size(), 1u);
        Settle();
        if (c.closedBeforeClick) {
            ASSERT_TRUE(Tap("OK"));
            Settle();
            ASSERT_TRUE(Dialogs().empty());
        }
        const std::size_t fetches = RequestsTo("GET", "/codes");
        ASSERT_EQ(backend->RaiseCount(), 0);

        desktop.Click(0);
        Frames(2);
        EXPECT_EQ(backend->RaiseCount(), 1);
        EXPECT_EQ(DialogTitles(), std::vector<std::string>{"New Code Found!"});
        EXPECT_EQ(Dialogs()[0]->bodyTMP->Text(), "A new shift code is out");
        EXPECT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") > fetches; }));
        options.notifier = nullptr;
        Close();
    }
}

}  // namespace
}  // namespace kftest
