// The code list on the real screen: codes fetched from a code service on loopback, sorted and shown
// as rows, the new-code alert, the filter switches and row taps, all through the pointer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialogs/CodeDialogBox.h"
#include "app/screen/AppFixture.h"
#include "app/screen/CodeListScene.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "app/screen/ToggleSwitch.h"
#include "engine/ui/Toggle.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

// One code object of the service's list; no expiry means it never expires.
std::string CodeJson(int id, const std::string& code, const std::string& discovery,
                     const std::optional<std::string>& expiry, const std::string& game = "Borderlands 3") {
    // Doubled braces come out as single ones. The expiry has no quotes in the pattern because it
    // is either a quoted date or a bare null: with no expiry the object ends in "expiry":null}.
    // Nothing is escaped, so the texts must not contain quotes or backslashes.
    return fmt::format(R"({{"id":{},"code":"{}","reward":"Reward {}","platform":"Universal","game":"{}",)"
                       R"("discovery":"{}","expiry":{}}})",
                       id, code, id, game, discovery, expiry ? "\"" + *expiry + "\"" : "null");
}

// The comma goes in before each object but the first, which is recognised by the joined text still
// being empty. No codes at all gives {"shiftCodes":[]}.
std::string CodeListJson(const std::vector<std::string>& codes) {
    std::string joined;
    for (const std::string& code : codes) {
        joined += (joined.empty() ? "" : ",") + code;
    }
    return R"({"shiftCodes":[)" + joined + "]}";
}

// Runs the whole app against four codes chosen around its fixed clock, one for each case the order
// and the filters tell apart. Rows are looked up afresh at each call, because a rebuild may
// replace them.
class CodeListScreenTest : public AppFixture {
protected:
    // The screen's clock reads 01/06/2022 12:00:00.
    const std::string kLive =
        CodeJson(1, "LIVE1-AAAAA-BBBBB-CCCCC-DDDDD", "30/05/2022 10:00:00", "10/06/2022 00:00:00");
    // Runs out at midnight, twelve hours after the screen's clock.
    const std::string kNewest =
        CodeJson(2, "NEWER-AAAAA-BBBBB-CCCCC-DDDDD", "01/06/2022 09:00:00", "02/06/2022 00:00:00");
    // Discovered a day after the live code, yet it belongs below it, since codes without an expiry
    // follow those that have time left.
    const std::string kForever =
        CodeJson(3, "NEVER-AAAAA-BBBBB-CCCCC-DDDDD", "31/05/2022 10:00:00", std::nullopt);
    // Expired half an hour before the screen's clock but discovered last of the four, so sorting
    // by discovery alone would wrongly put it on top.
    const std::string kGone =
        CodeJson(4, "GONE1-AAAAA-BBBBB-CCCCC-DDDDD", "01/06/2022 11:00:00", "01/06/2022 11:30:00");

    // Inactive rows count too, while rows already marked for destruction are left out; otherwise a
    // list read straight after a rebuild could hold both the old and the new ones.
    std::vector<ShiftCodePanelSetter*> Rows() {
        std::vector<ShiftCodePanelSetter*> rows;
        for (auto* row : app->GetScene().FindComponents<ShiftCodePanelSetter>(engine::Include::Inactive)) {
            if (!row->GetGameObject().IsBeingDestroyed()) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    std::vector<std::string> ShownCodes() {
        std::vector<std::string> codes;
        for (ShiftCodePanelSetter* row : Rows()) {
            codes.push_back(row->codeText->Text());
        }
        return codes;
    }
    // Waits in two stages. On a test's first launch, the first stage keeps a loading panel that is
    // not up yet from being taken for one that has finished. If it times out, the second is
    // skipped and the result is false.
    bool Fetched() {
        return FramesUntil([this] { return !Rows().empty() || RequestsTo("GET", "/codes") > 0; }) &&
               FramesUntil([this] { return !Controller().Screen().loadingPanel->ActiveSelf(); });
    }
    // Taps the middle of the switch's placed rectangle: one at x 100 and 40 wide is hit at x 120.
    // A null switch fails the test and leaves only this helper; the caller carries on.
    void TapSwitch(ToggleSwitch* toggle) {
        ASSERT_NE(toggle, nullptr);
        const engine::PixelRect rect = engine::PlacementOf(toggle->tapTarget->GetGameObject()).rect;
        TapAt({rect.x + rect.w / 2, rect.y + rect.h / 2});
    }
    // Nothing is scrolled first, so the row's button has to be on screen already.
    void TapRow(ShiftCodePanelSetter* row) {
        const engine::PixelRect rect = engine::PlacementOf(row->button->GetGameObject()).rect;
        TapAt({rect.x + rect.w / 2, rect.y + rect.h / 2});
    }
};

TEST_F(CodeListScreenTest, FetchedCodesShowInDisplayOrderAndTheFirstIsRecordedSilently) {
    WriteConsentedSave();
    ServeCodes(CodeListJson({kGone, kLive, kForever, kNewest}));
    Launch();
    ASSERT_TRUE(Fetched());
    // The service sends the codes in another order. The two live ones come first, newest discovery
    // on top, then the one without an expiry, then the expired one.
    EXPECT_EQ(ShownCodes(),
              (std::vector<std::string>{"NEWER-AAAAA-BBBBB-CCCCC-DDDDD", "LIVE1-AAAAA-BBBBB-CCCCC-DDDDD",
                                        "NEVER-AAAAA-BBBBB-CCCCC-DDDDD", "GONE1-AAAAA-BBBBB-CCCCC-DDDDD"}));
    const ShiftCodePanelSetter& first = *Rows()[0];
    EXPECT_EQ(first.rewardText->Text(), "Reward 2");
    EXPECT_EQ(first.platformText->Text(), "Platform: Universal");
    EXPECT_EQ(first.gameText->Text(), "Game: BL3");
    // From 12:00 on 1 June to 00:00 on 2 June is exactly twelve hours.
    EXPECT_EQ(first.timeRemainingText->Text(), "0d 12h 0m 0s");
    EXPECT_EQ(Rows()[3]->statusText->Text(), "Expired");
    // No time left, no heading for it.
    EXPECT_EQ(Rows()[3]->timeRemainingText->Text(), "");
    EXPECT_FALSE(Rows()[3]->neverExpiresText->GetGameObject().ActiveInHierarchy());
    // This code does have an expiry and still shows the label: despite its name, it is the heading
    // above the time left.
    EXPECT_TRUE(first.neverExpiresText->GetGameObject().ActiveInHierarchy());

    EXPECT_TRUE(DialogTitles().empty());
    // The code recorded is the first in display order, not the last discovered: the expired one
    // was found at 11:00, two hours later, and is passed over.
    EXPECT_EQ(SavedOnDisk().mostRecentCodeCode, "NEWER-AAAAA-BBBBB-CCCCC-DDDDD");
    EXPECT_EQ(SavedOnDisk().mostRecentCodeDate, "01/06/2022 09:00:00");
    EXPECT_TRUE(
        Logged("There isn't a 'most recent' code saved yet so we're saving the newest code from the ones "
               "that have just been sorted."));
}

TEST_F(CodeListScreenTest, NewerCodeIsAnnouncedOnceAndRedeemNowOpensIt) {
    SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
    data.consent = true;
    data.firstLaunch = false;
    // The save already knows the live code from 30 May, so the one discovered on 1 June counts as
    // new and is announced.
    data.mostRecentCodeDate = "30/05/2022 10:00:00";
    data.mostRecentCodeCode = "LIVE1-AAAAA-BBBBB-CCCCC-DDDDD";
    WriteSaveFile(data.ToJson());
    ServeCodes(CodeListJson({kLive, kNewest}));
    Launch();
    ASSERT_TRUE(Fetched());
    ASSERT_EQ(DialogTitles(), std::vector<std::string>{"New Code Alert!"});
    EXPECT_EQ(Dialogs()[0]->bodyTMP->Text(), "NEWER-AAAAA-BBBBB-CCCCC-DDDDD\n\nA new code has been found!\n");
    // Recorded while the alert is still open, so a later fetch finds nothing new however the alert
    // is closed.
    EXPECT_EQ(SavedOnDisk().mostRecentCodeCode, "NEWER-AAAAA-BBBBB-CCCCC-DDDDD");

    Settle();
    ASSERT_TRUE(Tap("REDEEM NOW!"));
    Settle();
    EXPECT_TRUE(DialogTitles().empty());
    CodeDialogBox& dialog = *Controller().Screen().codeDialogBox;
    EXPECT_TRUE(dialog.codeDialogToggle->ActiveSelf());
    EXPECT_EQ(dialog.currentCode->Text(), "NEWER-AAAAA-BBBBB-CCCCC-DDDDD");

    // The same list again announces nothing.
    Controller().List().Refresh();
    // The count includes the first fetch. It shows only that the second request arrived, so the
    // test settles before checking that no alert came of it.
    ASSERT_TRUE(FramesUntil([this] { return RequestsTo("GET", "/codes") == 2; }));
    Settle();
    EXPECT_TRUE(DialogTitles().empty());
    EXPECT_TRUE(Logged("There are no new codes."));
}

TEST_F(CodeListScreenTest, SwitchesFilterTheListAndTheirStateSurvivesARestart) {
    SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
    data.consent = true;
    data.firstLaunch = false;
    data.usedCodes = {"LIVE1-AAAAA-BBBBB-CCCCC-DDDDD"};
    WriteSaveFile(data.ToJson());
    ServeCodes(CodeListJson({kLive, kNewest, kGone}));
    Launch();
    ASSERT_TRUE(Fetched());
    AppManager& controller = Controller();
    EXPECT_TRUE(controller.Screen().showUsed->IsEnabled());
    EXPECT_TRUE(controller.Screen().showUsed->tapTarget->IsOn());
    ASSERT_EQ(Rows().size(), 3u);
    // The used code is second, after the newest and before the expired one, and is struck through
    // while it is shown.
    EXPECT_EQ(Rows()[1]->codeText->GetFontStyle(), engine::FontStyle::Strikethrough);

    controller.Screen().userGuideScrollView->SetActive(true);  // a switch closes the user guide
    TapSwitch(controller.Screen().showUsed);
    EXPECT_FALSE(controller.Screen().userGuideScrollView->ActiveSelf());
    EXPECT_FALSE(controller.Screen().showUsed->IsEnabled());
    // Only the used code goes; the expired one has its own switch, which is still on.
    EXPECT_EQ(ShownCodes(),
              (std::vector<std::string>{"NEWER-AAAAA-BBBBB-CCCCC-DDDDD", "GONE1-AAAAA-BBBBB-CCCCC-DDDDD"}));
    EXPECT_FALSE(SavedOnDisk().showUsedSwitch);

    TapSwitch(controller.Screen().showExpired);
    EXPECT_EQ(ShownCodes(), std::vector<std::string>{"NEWER-AAAAA-BBBBB-CCCCC-DDDDD"});
    EXPECT_FALSE(SavedOnDisk().showExpiredSwitch);

    // A new start puts the saved state on the switches and filters the first list by it.
    app.reset();
    // The earlier app is gone, so the switches can get their state only from the save file. The
    // controller reference taken above went with it, which is why Controller() is called again
    // from here on.
    Launch();
    ASSERT_TRUE(Fetched());
    EXPECT_FALSE(Controller().Screen().showUsed->IsEnabled());
    EXPECT_FALSE(Controller().Screen().showExpired->IsEnabled());
    EXPECT_FALSE(Controller().Screen().showExpired->tapTarget->IsOn());
    EXPECT_EQ(ShownCodes(), std::vector<std::string>{"NEWER-AAAAA-BBBBB-CCCCC-DDDDD"});

    TapSwitch(Controller().Screen().showExpired);
    EXPECT_TRUE(SavedOnDisk().showExpiredSwitch);
    // The expired code returns, but the live one stays hidden because it is used and that switch
    // is still off.
    EXPECT_EQ(ShownCodes(),
              (std::vector<std::string>{"NEWER-AAAAA-BBBBB-CCCCC-DDDDD", "GONE1-AAAAA-BBBBB-CCCCC-DDDDD"}));
}

TEST_F(CodeListScreenTest, TappingARowOpensItsCodeDialogAndCountsTheTap) {
    WriteConsentedSave();
    ServeCodes(CodeListJson({kLive, kNewest}));
    Launch();
    ASSERT_TRUE(Fetched());
    // The newest code sorts first, so the second row is the live one.
    TapRow(Rows()[1]);
    Settle();
    CodeDialogBox& dialog = *Controller().Screen().codeDialogBox;
    EXPECT_TRUE(dialog.codeDialogToggle->ActiveSelf());
    EXPECT_EQ(dialog.currentCode->Text(), "LIVE1-AAAAA-BBBBB-CCCCC-DDDDD");
    EXPECT_EQ(SavedOnDisk().currentCodeClicks, 1);

    ASSERT_TRUE(Tap("MARK AS USED"));
    Settle();
    // Marking a code as used does not move or hide it here: there are still two rows, and the same
    // one is now struck through.
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Rows()[1]->codeText->GetFontStyle(), engine::FontStyle::Strikethrough);
    EXPECT_TRUE(Rows()[1]->Used());
}

TEST_F(CodeListScreenTest, ExpiryWhileShownRebuildsTheList) {
    SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
    data.consent = true;
    data.firstLaunch = false;
    // With expired codes hidden, an expiry shows up as a row that disappears.
    data.showExpiredSwitch = false;
    WriteSaveFile(data.ToJson());
    ServeCodes(CodeListJson({kLive, kNewest}));
    Launch();
    ASSERT_TRUE(Fetched());
    ASSERT_EQ(Rows().size(), 2u);
    // One second past the newest code's expiry; the live code lasts until 10 June.
    now = *common::ParseDateText("02/06/2022 00:00:01");  // the newest code has just expired
    // No tap and no refresh: the frames alone have to bring the rebuild about.
    Frames(2);
    EXPECT_EQ(ShownCodes(), std::vector<std::string>{"LIVE1-AAAAA-BBBBB-CCCCC-DDDDD"});
}

TEST_F(CodeListScreenTest, AdministratorModeHeadsTheListWithItsRowsAndShowsGames) {
    WriteConsentedSave();
    options.environment.settings.appManager.adminMode = true;
    options.environment.config.pushServerKey = "push-key";
    ServeCodes(CodeListJson({CodeJson(1, "TPS00-AAAAA-BBBBB-CCCCC-DDDDD", "30/05/2022 10:00:00",
                                      "10/06/2022 00:00:00", "Borderlands: The Pre-Sequel")}));
    Launch();
    ASSERT_TRUE(Fetched());
    ASSERT_TRUE(Controller().List().InAdminMode());
    EXPECT_NE(FindButton("SEND PUSH NOTIFICATION"), nullptr);
    EXPECT_NE(FindButton("ADD NEW CODE"), nullptr);
    // The administrator's rows carry no code, so only the single code's row is counted.
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0]->gameText->Text(), "Game: BLTPS");
    // The height per code is the row plus the gap to the next one, so changing either setting
    // changes it.
    EXPECT_FLOAT_EQ(Controller().List().HeightOfCodePanel(),
                    options.environment.settings.codeListTheme.codeRowHeight +
                        static_cast<float>(options.environment.settings.appManager.codeSpacing));
}

}  // namespace
}  // namespace kftest
