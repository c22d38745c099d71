// Start-up of the real screen: the consent path on a fresh install, the second start with
// consent, the update notice and the launch counters.
#include "AppFixture.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using StartUpTest = AppFixture;

TEST_F(StartUpTest, FirstLaunchShowsTheTermsAndGoesNoFurther) {
    ServeCodes();
    Launch();
    Settle();

    EXPECT_EQ(DialogTitles(), std::vector<std::string>{"We've updated our Terms"});
    ASSERT_NE(FindButton("Accept"), nullptr);
    EXPECT_EQ(Dialogs()[0]->bodyTMP->VisibleText(),
              "To use Keyfinch: BL3 (Free), you need to confirm that you agree to our Terms of Service and "
              "you have "
              "read our Privacy Policy\n\nTerms of Service\n\nPrivacy Policy");
    // Without consent: no session, no code list, no loading panel, no update notice.
    Wait(3);
    EXPECT_EQ(server->RequestCount(), 0u);
    EXPECT_FALSE(Controller().Screen().loadingPanel->ActiveSelf());
    EXPECT_FALSE(Saved().consent);
    // The launch was counted and saved all the same.
    EXPECT_EQ(Saved().timesLaunched, 1);
    EXPECT_EQ(SavedOnDisk().timesLaunched, 1);
    EXPECT_EQ(SavedOnDisk().launchAdCount, Saved().launchAdCount);
}

TEST_F(StartUpTest, AcceptOpensTheWelcomeTextOverTheTerms) {
    Launch();
    Settle();
    ASSERT_TRUE(Tap("Accept"));
    Settle();

    EXPECT_EQ(DialogTitles(), (std::vector<std::string>{"We've updated our Terms", "Welcome!"}));
    DisplayAlert* welcome = Dialogs().back();
    // Asked for 2000 units, held to the 1920-unit canvas less a margin above and below.
    EXPECT_EQ(welcome->dialogPanelRect->Size().y, 1920 - 2 * welcome->screenMargin);
    EXPECT_NE(FindButton("I UNDERSTAND"), nullptr);
    EXPECT_TRUE(welcome->bodyTMP->Text().starts_with(
        "Our app is not affiliated with Gearbox Software, 2K Games, SHiFT, or Borderlands. \n\n"));
    EXPECT_TRUE(Controller().Life().AlertShowing());
    EXPECT_FALSE(Saved().consent);  // nothing is agreed before the welcome text is confirmed
}

TEST_F(StartUpTest, IUnderstandSavesConsentAndReloadsIntoTheRunningApp) {
    ServeCodes();
    Launch();
    Settle();
    ASSERT_TRUE(Tap("Accept"));
    Settle();
    // A handle that knows whether its controller still lives, whatever address a new one gets.
    const engine::Ref<AppManager> before(*app->Controller());
    ASSERT_TRUE(Tap("I UNDERSTAND"));
    Frames(2);

    EXPECT_TRUE(SavedOnDisk().consent);
    EXPECT_TRUE(SavedOnDisk().wantsNotifications);
    // A new screen with a new controller, started again with consent: the old one and its two
    // dialogs are gone, and the fetch runs.
    EXPECT_FALSE(before);
    ASSERT_NE(app->Controller(), nullptr);
    EXPECT_TRUE(DialogTitles().empty() || DialogTitles() == std::vector<std::string>{"Application Updated!"});
    ASSERT_TRUE(FramesUntil([&] {
        return RequestsTo("GET", "/codes") == 1 && !Controller().Screen().loadingPanel->ActiveSelf();
    }));
    EXPECT_EQ(RequestsTo("POST", "/sessions"), 1u);
    EXPECT_EQ(Saved().timesLaunched, 2);
    // A fresh install has firstLaunch set, so the notice of this version follows once.
    Settle();
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{"Application Updated!"});
}

TEST_F(StartUpTest, UpdateNoticeShowsOnceAfterOk) {
    ServeCodes();
    WriteConsentedSave(/*firstLaunch=*/true);
    Launch();
    Settle();
    ASSERT_EQ(DialogTitles(), std::vector<std::string>{"Application Updated!"});
    EXPECT_EQ(
        Dialogs()[0]->bodyTMP->Text(),
        "* Updated for Android 12 *\n* Support for the latest devices *\n* Reduced frequency of ads *\n");
    EXPECT_TRUE(Controller().Life().AlertShowing());
    ASSERT_TRUE(Tap("OK"));
    Settle();
    EXPECT_TRUE(DialogTitles().empty());
    EXPECT_FALSE(SavedOnDisk().firstLaunch);

    Close();
    Launch();
    Settle();
    EXPECT_TRUE(DialogTitles().empty());
}

TEST_F(StartUpTest, ConsentedStartCountsTheLaunchTowardsAnAdvert) {
    ServeCodes();
    WriteConsentedSave();
    Launch();
    Settle();
    EXPECT_TRUE(DialogTitles().empty());
    EXPECT_EQ(SavedOnDisk().timesLaunched, 1);
    // The packaged (cleared) count is -1: the first consented start makes it 0.
    EXPECT_EQ(SavedOnDisk().launchAdCount, 0);
    EXPECT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == 1; }));
}

TEST_F(StartUpTest, AlertsCaptionsFollowTheSavedSwitch) {
    for (const bool wants : {true, false}) {
        SCOPED_TRACE(wants);
        SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
        data.wantsNotifications = wants;
        WriteSaveFile(data.ToJson());
        Launch();
        EXPECT_EQ(Controller().Screen().alertsStatusText->Text(), wants ? "ON!" : "OFF!");
        EXPECT_EQ(Controller().Screen().toggleAlertsButtonText->Text(),
                  wants ? "DISABLE ALERTS" : "ENABLE ALERTS");
        Close();
    }
}

TEST_F(StartUpTest, SupportMailCarriesTheVersion) {
    Launch();
    Controller().Menu().SendEmail();
    ASSERT_EQ(opener.Opened().size(), 1u);
    EXPECT_EQ(opener.Opened()[0], "mailto:" + options.environment.settings.appManager.contactEmail +
                                      "?Subject=Keyfinch:%20BL3%20(Free)%20-%20Build:%20" KEYFINCH_VERSION);
    EXPECT_EQ(AppMenu::SupportMailAddress("a@b.c", "7.3"),
              "mailto:a@b.c?Subject=Keyfinch:%20BL3%20(Free)%20-%20Build:%207.3");
}

TEST_F(StartUpTest, LinksOpenTheirSettings) {
    Launch();
    const AppManagerSettings& s = options.environment.settings.appManager;
    Controller().Menu().OpenRedeemSite();
    Controller().Menu().OpenPaidPlayStore();
    Controller().Menu().OpenFreePlayStore();
    Controller().Menu().ShowUserGuide();
    EXPECT_EQ(opener.Opened(), (std::vector<std::string>{s.redemptionUrl, s.paidPlayStoreUrl,
                                                         s.freePlayStoreUrl, s.userGuideUrl}));
}

}  // namespace
}  // namespace kftest
