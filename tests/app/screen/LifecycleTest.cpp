// The running app's life after start-up: focus changes with secondsAwayBeforeRefresh, the back key,
// and the consent rule for both.
#include "AppFixture.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using namespace std::chrono_literals;

class LifecycleTest : public AppFixture {
protected:
    // A returning user's app, started and settled, with the stand-in service answering.
    void LaunchConsented() {
        ServeCodes();
        WriteConsentedSave();
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == 1; }));
        Settle();
    }
};

TEST_F(LifecycleTest, FocusLostRecordsTheTimeAndSaves) {
    LaunchConsented();
    ASSERT_TRUE(Step("focus lost"));
    EXPECT_EQ(Saved().timesLostFocus, 1);
    EXPECT_EQ(SavedOnDisk().timeLostFocus, "01/06/2022 12:00:00");
    EXPECT_EQ(SavedOnDisk().timesLostFocus, 1);
}

struct FocusCase {
    const char* name;
    std::string timeLostFocus;  // as the save file holds it when focus comes back
    bool refreshes;
    int timesGotFocus;
};

TEST_F(LifecycleTest, FocusGainedRefreshesOnlyAfterALongAbsence) {
    const float away = options.environment.settings.appManager.secondsAwayBeforeRefresh;
    const common::DateTime justInside = now - std::chrono::seconds(static_cast<int>(away));
    const std::vector<FocusCase> cases = {
        {"short absence", common::FormatDateText(now - 10s), false, 1},
        {"exactly the limit", common::FormatDateText(justInside), false, 1},
        {"one second past the limit", common::FormatDateText(justInside - 1s), true, 1},
        {"cleared value", "01/01/0001 00:00:00", true, 1},
        {"unreadable text counts as cleared", "yesterday", true, 1},
        {"no recorded loss", "", false, 0},
    };
    LaunchConsented();
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t fetches = RequestsTo("GET", "/codes");
        Saved().timeLostFocus = c.timeLostFocus;
        Saved().focusAdCount = 0;
        Saved().timesGotFocus = 0;
        ASSERT_TRUE(Step("focus gained"));
        EXPECT_EQ(Saved().timesGotFocus, c.timesGotFocus);
        EXPECT_EQ(Saved().focusAdCount, c.refreshes ? 1 : 0);
        if (c.refreshes) {
            EXPECT_EQ(SavedOnDisk().focusAdCount, 1);
            EXPECT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == fetches + 1; }));
        } else {
            Wait(0.5);
            EXPECT_EQ(RequestsTo("GET", "/codes"), fetches);
        }
    }
}

TEST_F(LifecycleTest, FocusChangesDoNothingWithoutConsent) {
    Launch();
    Saved().timeLostFocus = "01/01/0001 00:00:00";
    ASSERT_TRUE(Step("focus lost"));
    ASSERT_TRUE(Step("focus gained"));
    EXPECT_EQ(Saved().timesLostFocus, 0);
    EXPECT_EQ(Saved().timesGotFocus, 0);
    EXPECT_EQ(Saved().focusAdCount, 0);
    EXPECT_EQ(Saved().timeLostFocus, "01/01/0001 00:00:00");
}

TEST_F(LifecycleTest, BackKeyWithNothingOpenQuits) {
    LaunchConsented();
    ASSERT_TRUE(Dialogs().empty());
    EXPECT_FALSE(app->QuitRequested());
    PressBack();
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(LifecycleTest, BackKeyWithAnAlertOpenDoesNothing) {
    Launch();  // the terms dialog is up
    Settle();
    PressBack();
    EXPECT_FALSE(app->QuitRequested());
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{"We've updated our Terms"});
}

TEST_F(LifecycleTest, BackKeyQuitsOnceTheLastDialogHasGone) {
    ServeCodes();
    WriteConsentedSave(/*firstLaunch=*/true);
    Launch();
    Settle();
    ASSERT_TRUE(Tap("OK"));
    PressBack();  // still hiding: the dialog exists until its tween ends
    EXPECT_FALSE(app->QuitRequested());
    Settle();
    PressBack();
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(LifecycleTest, CtrlQQuitsEvenWithADialogOpen) {
    Launch();  // the terms dialog is up, which the back key would leave alone
    ASSERT_FALSE(app->QuitRequested());
    ASSERT_TRUE(Step("key ctrl+q"));
    EXPECT_TRUE(app->QuitRequested());
}

}  // namespace
}  // namespace kftest
