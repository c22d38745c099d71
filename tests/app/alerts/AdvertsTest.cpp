// The adverts on the real screen with the test-mode advertising service on the scene's manual
// clock: the four counters that ask for an interstitial and their thresholds, the two reset values
// of a shown advert, the advert and banner on screen (texts in the dump, the close button through
// the pointer), and the rewarded advert, which credits an alert only when watched to the end.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "app/ads/AdsManager.h"
#include "app/dialogs/CodeScreenFixture.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/AppMenu.h"
#include "app/screen/CodeListController.h"
#include "app/screen/SaveKeeper.h"
#include "platform/ads/TestModeAds.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class AdvertsTest : public CodeScreenFixture {
protected:
    // A returning user with these counters; then the launch, with the list fetched.
    void LaunchWith(const SavedData& counters) {
        SavedData data = counters;
        data.version = KEYFINCH_VERSION;
        data.consent = true;
        data.wantsNotifications = false;
        data.firstLaunch = false;
        WriteSaveFile(data.ToJson());
        ServeCodes(CodesData());
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return Controller().List().ShiftCodes().size() == 2; }));
    }
    // A fresh data folder and a returning user whose launch and return counts are at the start.
    void RelaunchFresh() {
        Close();
        std::filesystem::remove_all(DataDir());
        std::filesystem::create_directories(DataDir());
        SavedData counters = SavedData::Packaged(KEYFINCH_VERSION);
        counters.launchAdCount = 0;
        counters.focusAdCount = 1;
        LaunchWith(counters);
    }
    // Opens the alert-credit offer from the menu and takes it: the rewarded advert starts.
    void WatchRewardedAdvert() {
        Wait(1.5);  // the placement loads
        OpenMenu();
        ASSERT_TRUE(Tap("GET A FREE ALERT"));
        Settle();
        ASSERT_TRUE(Tap("GET A FREE ALERT"));  // the offer's own button, in front of the menu
    }
    AdsManagerSettings& Ads() { return options.environment.settings.adsManager; }
    bool AdvertOnScreen() { return app->Ads().Advert().has_value(); }
};

enum class Action { Launch, LongReturn, ShortReturn, RowTap, Mark };

struct CounterCase {
    const char* name;
    Action action;
    // Saved before the launch: launches, returns, row taps, marks.
    int launches, returns, taps, marks;
    // Thresholds: launches, returns, row taps, marks.
    int timesLaunched, timesFocused, clicks, markClicks;
    bool advert;
    // Saved once the advert has had time to show.
    int launchesAfter, returnsAfter, tapsAfter, marksAfter;
};

TEST_F(AdvertsTest, CountersAskForAnInterstitialAtTheirThresholds) {
    constexpr int kNever = 100;
    const std::vector<CounterCase> cases{
        {"second of three launches", Action::Launch, 1, 0, 0, 0, 3, kNever, 0, 0, false, 2, 0, 0, 0},
        {"third of three launches", Action::Launch, 2, 0, 0, 0, 3, kNever, 0, 0, true, 0, -1, 0, 0},
        {"every launch with threshold 0", Action::Launch, -1, 0, 0, 0, 0, kNever, 0, 0, true, 0, -1, 0, 0},
        {"long return reaching the threshold", Action::LongReturn, 0, 2, 0, 0, kNever, 3, 0, 0, true, 0, -1,
         0, 0},
        {"long return below it", Action::LongReturn, 0, 1, 0, 0, kNever, 3, 0, 0, false, 1, 2, 0, 0},
        {"short return, count reached before", Action::ShortReturn, 0, 3, 0, 0, kNever, 3, 0, 0, true, 0, -1,
         0, 0},
        {"short return does not count", Action::ShortReturn, 0, 2, 0, 0, kNever, 3, 0, 0, false, 1, 2, 0, 0},
        {"every return with threshold 0", Action::ShortReturn, 0, -1, 0, 0, kNever, 0, 0, 0, false, 1, -1, 0,
         0},
        {"fifth of five row taps", Action::RowTap, 0, 0, 4, 0, kNever, kNever, 5, 0, true, 0, -1, 0, 0},
        {"row taps without a threshold", Action::RowTap, 0, 0, 4, 0, kNever, kNever, 0, 0, false, 1, 0, 5, 0},
        {"third of three marks", Action::Mark, 0, 0, 0, 2, kNever, kNever, 0, 3, true, 0, -1, 0, 0},
        {"marks without a threshold", Action::Mark, 0, 0, 0, 2, kNever, kNever, 0, 0, false, 1, 0, 0, 3},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        std::filesystem::remove_all(DataDir());
        std::filesystem::create_directories(DataDir());
        Ads().timesLaunchedBeforeAd = c.timesLaunched;
        Ads().timesFocusedBeforeAd = c.timesFocused;
        Ads().clicksToTriggerAd = c.clicks;
        Ads().markClicksToTriggerAd = c.markClicks;
        Ads().secondsToTriggerLaunchAd = 1.5F;
        SavedData counters = SavedData::Packaged(KEYFINCH_VERSION);
        counters.launchAdCount = c.launches;
        counters.focusAdCount = c.returns;
        counters.currentCodeClicks = c.taps;
        counters.markClicks = c.marks;
        LaunchWith(counters);
        Settle();

        switch (c.action) {
            case Action::Launch:
                break;
            case Action::LongReturn:
            case Action::ShortReturn:
                ASSERT_TRUE(Step("focus lost"));
                now += c.action == Action::LongReturn ? std::chrono::hours(1) : std::chrono::seconds(1);
                ASSERT_TRUE(Step("focus gained"));
                break;
            case Action::RowTap:
                ASSERT_TRUE(Tap(kCodeA));
                break;
            case Action::Mark:
                OpenDialog(kCodeA);
                ASSERT_TRUE(Tap("MARK AS USED"));
                break;
        }
        Wait(3);
        EXPECT_EQ(AdvertOnScreen(), c.advert);
        const SavedData after = SavedOnDisk();
        EXPECT_EQ(after.launchAdCount, c.launchesAfter);
        EXPECT_EQ(after.focusAdCount, c.returnsAfter);
        EXPECT_EQ(Saved().currentCodeClicks, c.tapsAfter);
        EXPECT_EQ(Saved().markClicks, c.marksAfter);
    }
}

TEST_F(AdvertsTest, TheLaunchAdvertWaitsItsDelayThenShowsWithItsTextsAndClosesThroughItsButton) {
    Ads().timesLaunchedBeforeAd = 1;
    Ads().secondsToTriggerLaunchAd = 4.0F;
    SavedData counters = SavedData::Packaged(KEYFINCH_VERSION);
    counters.launchAdCount = 0;
    LaunchWith(counters);
    // The launch asked in the first frame; the scene's clock says when.
    const auto sceneTime = [this] { return app->GetScene().GetClock().UnscaledTime(); };
    ASSERT_LT(sceneTime(), 3.5);
    Wait(3.5 - sceneTime());
    EXPECT_FALSE(AdvertOnScreen());
    Wait(1.0);
    ASSERT_TRUE(AdvertOnScreen());
    EXPECT_EQ(app->Ads().Advert()->placementId, "video");
    EXPECT_EQ(app->Ads().GameId(), "3981245");
    EXPECT_TRUE(app->Ads().TestMode());
    const std::string shown = Dump();
    EXPECT_THAT(shown, HasSubstr("Test Ad"));
    EXPECT_THAT(shown, HasSubstr("Interstitial video"));
    EXPECT_THAT(shown, HasSubstr("Test banner"));

    // The advert covers the screen, then its close button ends it; an interstitial credits nothing.
    EXPECT_FALSE(Tap("MENU"));
    ASSERT_TRUE(Tap("Close"));
    EXPECT_FALSE(AdvertOnScreen());
    Wait(1);
    EXPECT_THAT(Dump(), Not(HasSubstr("Interstitial video")));
    EXPECT_EQ(Saved().notificationCredit, 0);
    EXPECT_TRUE(DialogTitles().empty());
    const auto menu = Tap("MENU");
    EXPECT_TRUE(menu) << Dump();
}

TEST_F(AdvertsTest, AnIosInstallationUsesItsOwnGameId) {
    Ads().isAndroid = false;
    LaunchWith(SavedData::Packaged(KEYFINCH_VERSION));
    EXPECT_EQ(app->Ads().GameId(), Ads().iosID);
}

// How the rewarded advert ends, and whether it credits an alert.
struct RewardCase {
    const char* name;
    bool failShow;
    double watchSeconds;  // before the close button
    int credits;
};

TEST_F(AdvertsTest, TheRewardedAdvertCreditsAnAlertOnlyWhenWatchedToTheEnd) {
    const std::vector<RewardCase> cases{
        {"closed early (skipped)", false, 2.0, 0},
        {"could not play (failed)", true, 0, 0},
        {"watched to the end (finished)", false, 6.0, 1},
    };
    for (const RewardCase& c : cases) {
        SCOPED_TRACE(c.name);
        RelaunchFresh();
        Wait(1.5);  // the placement loads
        OpenMenu();
        ASSERT_TRUE(Tap("GET A FREE ALERT"));
        Settle();
        ASSERT_EQ(DialogTitles(), std::vector<std::string>{"Receive New Keyfinch!"});
        if (c.failShow) {
            app->Ads().FailNextShow();
        }
        app->GetLog().ClearLines();
        ASSERT_TRUE(Tap("GET A FREE ALERT"));  // the offer's own button, in front of the menu
        // Showing it resets the counts at once, whatever happens next.
        EXPECT_EQ(SavedOnDisk().focusAdCount, -1);
        EXPECT_EQ(SavedOnDisk().launchAdCount, 0);
        if (!c.failShow) {
            ASSERT_TRUE(AdvertOnScreen());
            EXPECT_THAT(Dump(), HasSubstr("Rewarded video"));
            Wait(c.watchSeconds);
            ASSERT_TRUE(Tap("Close"));
        }
        Frames(2);
        Settle();
        EXPECT_EQ(Saved().notificationCredit, c.credits);
        EXPECT_EQ(SavedOnDisk().notificationCredit, c.credits);
        const std::vector<std::string> titles = DialogTitles();
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Code Alert Awarded!"), c.credits);
        EXPECT_EQ(Logged(AdsManager::kRewardedFailedWarning), c.failShow);
        // An advert that did not earn the alert leaves the offer up; one that did closes it, and
        // the award's OK leads back to the list.
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Receive New Keyfinch!"), 1 - c.credits);
        if (c.credits == 1) {
            ASSERT_TRUE(Tap("OK"));
            Settle();
            EXPECT_TRUE(Dialogs().empty());
            EXPECT_FALSE(Menu().shown);
            EXPECT_TRUE(Tap(kCodeA));
        }
    }
}

// The back key over a full-screen advert: what its Close button does, and never the app's end.
struct BackCase {
    const char* name;
    bool rewarded;
    double watchSeconds;
    int credits;
};

TEST_F(AdvertsTest, TheBackKeyClosesAnAdvertAsItsCloseButtonDoes) {
    const std::vector<BackCase> cases{
        {"interstitial", false, 1.0, 0},
        {"rewarded, closed early", true, 2.0, 0},
        {"rewarded, watched to the end", true, 6.0, 1},
    };
    for (const BackCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ads().timesLaunchedBeforeAd = c.rewarded ? 100 : 1;
        Ads().secondsToTriggerLaunchAd = 0.5F;
        RelaunchFresh();
        if (c.rewarded) {
            WatchRewardedAdvert();
        }
        ASSERT_TRUE(FramesUntil([&] { return AdvertOnScreen(); }, 600));
        EXPECT_EQ(SavedOnDisk().focusAdCount, -1);
        Wait(c.watchSeconds);
        ASSERT_TRUE(Step("back"));
        EXPECT_FALSE(AdvertOnScreen());
        EXPECT_FALSE(app->QuitRequested());
        Frames(2);
        Settle();
        EXPECT_EQ(SavedOnDisk().notificationCredit, c.credits);
        const std::vector<std::string> titles = DialogTitles();
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Code Alert Awarded!"), c.credits);
        EXPECT_THAT(Dump(), Not(HasSubstr("Test Ad")));
    }
}

TEST_F(AdvertsTest, ASecondAdvertWaitsForTheFirstAndIsCountedOnlyWhenShown) {
    Ads().timesLaunchedBeforeAd = 1;
    Ads().secondsToTriggerLaunchAd = 0.5F;
    SavedData counters = SavedData::Packaged(KEYFINCH_VERSION);
    counters.launchAdCount = 0;
    LaunchWith(counters);
    ASSERT_TRUE(FramesUntil([&] { return AdvertOnScreen(); }, 600));
    ASSERT_EQ(app->Ads().Advert()->placementId, "video");

    // Counts gathered while it shows, and two more adverts asked for.
    Saved().launchAdCount = 7;
    Saved().focusAdCount = 4;
    Controller().Saves().SaveData();
    Controller().Screen().adsManager->DisplayVideoAdAfterSec(0);
    Controller().Screen().adsManager->DisplayRewardedVideoAd();
    Wait(2);
    ASSERT_TRUE(AdvertOnScreen());
    EXPECT_EQ(app->Ads().Advert()->placementId, "video");
    EXPECT_EQ(SavedOnDisk().launchAdCount, 7);
    EXPECT_EQ(SavedOnDisk().focusAdCount, 4);

    // The waiting interstitial follows the first once it has closed (and loaded again), and only
    // then resets the counts; the rewarded one was not kept.
    ASSERT_TRUE(Tap("Close"));
    EXPECT_FALSE(AdvertOnScreen());
    ASSERT_TRUE(FramesUntil([&] { return AdvertOnScreen(); }, 600));
    EXPECT_EQ(app->Ads().Advert()->placementId, "video");
    EXPECT_EQ(SavedOnDisk().launchAdCount, 0);
    EXPECT_EQ(SavedOnDisk().focusAdCount, -1);
    Frames(1);  // the view follows the service
    ASSERT_TRUE(Tap("Close"));
    Wait(3);
    EXPECT_FALSE(AdvertOnScreen());
    EXPECT_EQ(Saved().notificationCredit, 0);
}

}  // namespace
}  // namespace kftest
