// The code dialog on the real screen: what its three actions do to the clipboard, the opened
// pages, the used codes and the save file, and which taps its pop-in and pop-out swallow.
#include <gmock/gmock.h>

#include <fstream>

#include "CodeScreenFixture.h"
#include "app/screen/CodeListController.h"
#include "app/ui/Notice.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "platform/SdlUrlOpener.h"
#include "support/ScopedEnvironment.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Drives the dialog's actions and compares the saved data in memory, the record reread from disk,
// the clipboard and the opened pages after them. The codes given to LaunchWithCodes become the
// used codes the app starts with, and OpenDialog or ShowCodeDialog then picks the code the actions
// work on. Taps go through the pointer and so need the button on screen, while direct calls on
// Dialog() reach an action in a state where its button is not offered or the panel is moving.
// Calls made during a show or hide tween are dropped, so Settle has to run before the next step
// that should count.
class CodeDialogBoxTest : public CodeScreenFixture {};

TEST_F(CodeDialogBoxTest, OpensWithTheCodeAndItsRewardAndTheFittingMarkButton) {
    LaunchWithCodes({kCodeB});
    EXPECT_FALSE(DialogOpen());

    OpenDialog(kCodeA);
    EXPECT_TRUE(DialogOpen());
    EXPECT_EQ(Dialog().currentCode->Text(), kCodeA);
    EXPECT_EQ(Dialog().currentReward->Text(), kRewardA);
    // Full scale means the pop-in has ended; a panel caught halfway would have a scale between
    // zero and one.
    EXPECT_EQ(Dialog().dialogPanel->GetTransform().LocalScale(), engine::Vec3::One());
    EXPECT_NE(FindButton("MARK AS USED"), nullptr);
    EXPECT_EQ(FindButton("MARK AS UNUSED"), nullptr);

    PressBack();
    // Settle runs int(0.5 * 60 + 0.5) = 30 frames, enough for the hide tween to end before the
    // dialog is checked.
    Settle();
    EXPECT_FALSE(DialogOpen());
    // A hidden panel rests at zero scale, so the full scale seen above was reached by the pop-in.
    EXPECT_EQ(Dialog().dialogPanel->GetTransform().LocalScale(), (engine::Vec3{0, 0, 0}));

    OpenDialog(kCodeB);
    EXPECT_EQ(Dialog().currentCode->Text(), kCodeB);
    EXPECT_EQ(FindButton("MARK AS USED"), nullptr);
    EXPECT_NE(FindButton("MARK AS UNUSED"), nullptr);
}

TEST_F(CodeDialogBoxTest, CopyAndRedeemCopiesTheExactCodeOpensTheRedeemSiteAndMarksItUsed) {
    LaunchWithCodes();
    // Text already on the clipboard shows that the copy replaces it rather than adding to it.
    clipboard.SetText("something the user copied earlier").ok();
    OpenDialog(kCodeA);

    ASSERT_TRUE(Tap("COPY & REDEEM"));
    EXPECT_EQ(ClipboardText(), kCodeA);
    // ElementsAre with one entry also checks that the page was opened exactly once.
    EXPECT_THAT(opener.Opened(), ElementsAre(options.environment.settings.appManager.redemptionUrl));
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeA));
    EXPECT_EQ(Saved().markClicks, 1);
    // The file is parsed anew here, before Settle, so the mark has to be saved by the tap itself
    // and not when the hide ends.
    EXPECT_THAT(SavedOnDisk().usedCodes, ElementsAre(kCodeA));
    EXPECT_EQ(SavedOnDisk().markClicks, 1);
    Settle();
    EXPECT_FALSE(DialogOpen());
}

TEST_F(CodeDialogBoxTest, TheScreenDumpShowsTheCopiedCodeAndTheOpenedRedeemSite) {
    LaunchWithCodes();
    OpenDialog(kCodeB);
    const std::string shown = Dump();
    EXPECT_THAT(shown, HasSubstr("Label \"" + std::string(kCodeB) + "\""));
    EXPECT_THAT(shown, HasSubstr("Label \"Borderlands 3\""));  // the list mixes games
    EXPECT_THAT(shown, HasSubstr("Button \"COPY & REDEEM\""));
    EXPECT_THAT(shown, Not(HasSubstr("clipboard:")));

    ASSERT_TRUE(Tap("COPY & REDEEM"));
    ASSERT_TRUE(Step("wait 0.5"));
    const std::string after = Dump();
    EXPECT_THAT(after, HasSubstr("clipboard: " + std::string(kCodeB) + "\nopened: " +
                                 options.environment.settings.appManager.redemptionUrl + "\n"));
    EXPECT_THAT(after, Not(HasSubstr("Button \"COPY & REDEEM\"")));
}

TEST_F(CodeDialogBoxTest, FromARowToTheRedeemSiteByScript) {
    LaunchWithCodes();
    // The row is addressed by its caption, which is the code itself.
    ASSERT_TRUE(Step("tap " + std::string(kCodeA)));
    ASSERT_TRUE(Step("wait 0.5"));
    ASSERT_TRUE(DialogOpen());
    ASSERT_TRUE(Step("tap COPY & REDEEM"));
    ASSERT_TRUE(Step("wait 0.5"));
    const std::string shown = Dump();
    EXPECT_THAT(shown, HasSubstr("clipboard: " + std::string(kCodeA) + "\nopened: " +
                                 options.environment.settings.appManager.redemptionUrl + "\n"));
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeA));
}

TEST_F(CodeDialogBoxTest, MarksRebuildTheList) {
    // With used codes hidden, a mark takes the row away and taking the mark back returns it.
    LaunchWithCodes();
    Saved().showUsedSwitch = false;
    Controller().List().DisplayShiftCodes();
    Frames(1);
    const std::string row = "Button \"" + std::string(kCodeA) + "\"";
    ASSERT_THAT(Dump(), HasSubstr(row));

    OpenDialog(kCodeA);
    ASSERT_TRUE(Tap("MARK AS USED"));
    Settle();
    EXPECT_THAT(Dump(), Not(HasSubstr(row)));

    OpenDialog(kCodeA);
    ASSERT_TRUE(Tap("MARK AS UNUSED"));
    Settle();
    EXPECT_THAT(Dump(), HasSubstr(row));
}

TEST_F(CodeDialogBoxTest, CopyAndRedeemOfAUsedCodeCopiesAndClosesWithoutCountingAMark) {
    LaunchWithCodes({kCodeA});
    OpenDialog(kCodeA);
    // The whole file text is kept, so a repeated mark or a raised click count would show up as a
    // difference.
    const std::string before = ReadSaveFile();

    ASSERT_TRUE(Tap("COPY & REDEEM"));
    EXPECT_EQ(ClipboardText(), kCodeA);
    EXPECT_EQ(opener.Opened().size(), 1u);
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeA));
    EXPECT_EQ(Saved().markClicks, 0);
    EXPECT_EQ(ReadSaveFile(), before);
    Settle();
    EXPECT_FALSE(DialogOpen());
}

TEST_F(CodeDialogBoxTest, MarkUsedAddsTheCodeOnceAndSaves) {
    LaunchWithCodes({kCodeB});
    OpenDialog(kCodeA);
    ASSERT_TRUE(Tap("MARK AS USED"));
    // A new mark goes to the end, behind the code that was already used.
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeB, kCodeA));
    EXPECT_EQ(Saved().markClicks, 1);
    EXPECT_EQ(SavedOnDisk().usedCodes, Saved().usedCodes);
    EXPECT_EQ(SavedOnDisk().markClicks, 1);
    EXPECT_THAT(opener.Opened(), IsEmpty());
    EXPECT_EQ(ClipboardText(), "");
    Settle();
    EXPECT_FALSE(DialogOpen());

    // Once marked, the dialog offers the other button; the mark itself cannot be added twice.
    OpenDialog(kCodeA);
    EXPECT_NE(FindButton("MARK AS UNUSED"), nullptr);
    const std::string before = ReadSaveFile();
    // Called directly because the dialog now shows only the opposite button. The repeated mark has
    // to stop before saving and before hiding, which is why no hide tween runs and the dialog
    // stays open.
    Dialog().SetCodeUsed();
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeB, kCodeA));
    EXPECT_EQ(Saved().markClicks, 1);
    EXPECT_EQ(ReadSaveFile(), before);
    EXPECT_FALSE(Tweening(kCodeDialogHideTween));
    Settle();
    EXPECT_TRUE(DialogOpen());
}

TEST_F(CodeDialogBoxTest, MarkUnusedRemovesTheFirstOccurrenceAndSaves) {
    // An older save may hold a code twice; one tap takes away one mark.
    LaunchWithCodes({kCodeA, kCodeB, kCodeA});
    OpenDialog(kCodeA);
    ASSERT_TRUE(Tap("MARK AS UNUSED"));
    // From A, B, A only the entry at the front goes, leaving B, A; the code therefore still counts
    // as used after this tap.
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeB, kCodeA));
    EXPECT_EQ(Saved().markClicks, 1);
    EXPECT_EQ(SavedOnDisk().usedCodes, Saved().usedCodes);
    Settle();
    EXPECT_FALSE(DialogOpen());
}

TEST_F(CodeDialogBoxTest, MarkUnusedOfACodeWithoutAMarkChangesNothing) {
    LaunchWithCodes({kCodeB});
    OpenDialog(kCodeA);
    const std::string before = ReadSaveFile();
    // The dialog of an unmarked code has no such button, so the call is made directly; with
    // nothing to remove it neither counts a click nor closes the dialog.
    Dialog().SetCodeUnused();
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeB));
    EXPECT_EQ(Saved().markClicks, 0);
    EXPECT_EQ(ReadSaveFile(), before);
    Settle();
    EXPECT_TRUE(DialogOpen());
}

TEST_F(CodeDialogBoxTest, MarksCountAcrossBothDirections) {
    LaunchWithCodes();
    for (int round = 1; round <= 2; ++round) {
        OpenDialog(kCodeA);
        ASSERT_TRUE(Tap("MARK AS USED"));
        Settle();
        OpenDialog(kCodeA);
        ASSERT_TRUE(Tap("MARK AS UNUSED"));
        Settle();
        // Each round adds one click for marking and one for unmarking, giving 2 and then 4; taking
        // a mark back does not lower the count.
        EXPECT_EQ(Saved().markClicks, 2 * round);
    }
    EXPECT_THAT(Saved().usedCodes, IsEmpty());
    EXPECT_EQ(SavedOnDisk().markClicks, 4);
}

TEST_F(CodeDialogBoxTest, OpenAndCloseAreIgnoredWhileTheDialogPopsInOrOut) {
    LaunchWithCodes();
    Dialog().ShowCodeDialog(Code(kCodeA));
    // Two frames start the tween without finishing it, and the assertion below makes sure the
    // following calls really land inside it.
    Frames(2);
    ASSERT_TRUE(Tweening(kCodeDialogShowTween));
    Dialog().ShowCodeDialog(Code(kCodeB));  // a second row tap while it pops in
    Dialog().HideCodeDialog();
    PressBack();
    Settle();
    EXPECT_TRUE(DialogOpen());
    EXPECT_EQ(Dialog().currentCode->Text(), kCodeA);
    // The labels and the code behind them must stay together: had the dropped call replaced only
    // one, the actions would work on a code other than the one shown.
    EXPECT_EQ(Dialog().ContextShiftCode()->Code(), kCodeA);
    // The back key pressed during the pop-in is swallowed as well, instead of falling through to
    // quitting.
    EXPECT_FALSE(app->QuitRequested());

    // Once it has popped in, another row replaces the code and the labels.
    Dialog().ShowCodeDialog(Code(kCodeB));
    Settle();
    EXPECT_EQ(Dialog().currentCode->Text(), kCodeB);
    EXPECT_EQ(Dialog().currentReward->Text(), kRewardB);
    EXPECT_EQ(Dialog().dialogPanel->GetTransform().LocalScale(), engine::Vec3::One());

    Dialog().HideCodeDialog();
    Frames(2);
    ASSERT_TRUE(Tweening(kCodeDialogHideTween));
    Dialog().ShowCodeDialog(Code(kCodeA));  // a row tap while it pops out
    Settle();
    EXPECT_FALSE(DialogOpen());
    // The dropped call must not change the held code either, so it is still B although A was asked
    // for.
    EXPECT_EQ(Dialog().ContextShiftCode()->Code(), kCodeB);
}

TEST_F(CodeDialogBoxTest, ActionsAreIgnoredWhileTheDialogPopsInOrOut) {
    LaunchWithCodes();
    // A double tap on COPY & REDEEM: the second lands while the dialog pops out.
    OpenDialog(kCodeA);
    // A tap takes three frames, for move, press and release, so the hide tween is still running
    // when it returns.
    ASSERT_TRUE(Tap("COPY & REDEEM"));
    ASSERT_TRUE(Tweening(kCodeDialogHideTween));
    Dialog().CopyAndRedeem();
    Dialog().SetCodeUnused();
    // A second run of CopyAndRedeem would make this 2, and the unmark would empty the used codes
    // checked next.
    EXPECT_EQ(opener.Opened().size(), 1u);
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeA));
    EXPECT_EQ(Saved().markClicks, 1);
    Settle();

    // A mark while it still pops in would leave it open with the wrong button.
    Dialog().ShowCodeDialog(Code(kCodeB));
    Frames(1);
    ASSERT_TRUE(Tweening(kCodeDialogShowTween));
    Dialog().SetCodeUsed();
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeA));
    Settle();
    EXPECT_TRUE(DialogOpen());
    EXPECT_NE(FindButton("MARK AS USED"), nullptr);
}

TEST_F(CodeDialogBoxTest, TheShownCodeOutlivesTheListThatHeldIt) {
    LaunchWithCodes();
    OpenDialog(kCodeA);
    Controller().List().ShiftCodes().clear();  // a fetch replaces the list while the dialog is open
    Controller().List().Refresh();
    ASSERT_TRUE(FramesUntil([&] { return Controller().List().ShiftCodes().size() == 2; }));

    ASSERT_TRUE(Tap("COPY & REDEEM"));
    EXPECT_EQ(ClipboardText(), kCodeA);
    EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeA));
}

TEST_F(CodeDialogBoxTest, TheBackKeyClosesTheDialogInsteadOfQuitting) {
    LaunchWithCodes();
    OpenDialog(kCodeA);
    PressBack();
    EXPECT_TRUE(Tweening(kCodeDialogHideTween));
    Settle();
    EXPECT_FALSE(DialogOpen());
    EXPECT_FALSE(app->QuitRequested());

    // With the dialog gone the same key reaches the app and asks it to quit.
    PressBack();
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(CodeDialogBoxTest, TapsBesideThePanelOrOnTheCrossClose) {
    LaunchWithCodes();
    OpenDialog(kCodeA);
    TapAt({10, 10});  // the dimmed list above the panel
    Settle();
    EXPECT_FALSE(DialogOpen());

    OpenDialog(kCodeA);
    ASSERT_TRUE(Tap("\u2715"));
    Settle();
    EXPECT_FALSE(DialogOpen());
    // Neither way of closing counts as an action on the code.
    EXPECT_THAT(Saved().usedCodes, IsEmpty());
    EXPECT_THAT(opener.Opened(), IsEmpty());
}

TEST_F(CodeDialogBoxTest, InAdministratorModeATapOpensTheEditorOnTheCode) {
    LaunchWithCodes();
    Controller().List().SetAdminMode(true);
    Dialog().ShowCodeDialog(Code(kCodeA));
    Settle();
    EXPECT_FALSE(DialogOpen());
    EXPECT_TRUE(Dialog().adminDialogToggle->ActiveInHierarchy());
    EXPECT_EQ(Dialog().Field(common::CodeFieldId::Code)->Text(), kCodeA);
    EXPECT_EQ(Dialog().ContextShiftCode()->Code(), kCodeA);
}

}  // namespace
}  // namespace kftest

namespace kftest {
namespace {

// COPY & REDEEM with the desktop's own opener (xdg-open, found on PATH): the notice says what was
// copied, and names the redeem page when it could not be opened, at once (no xdg-open) or once the
// opener has given up (an xdg-open that finds no browser); the code is copied and marked anyway.
class CopyNoticeTest : public CodeDialogBoxTest {
protected:
    // A PATH holding only an xdg-open that exits with `status`, or none at all.
    void UseDesktopOpener(std::optional<int> xdgOpenStatus) {
        const std::filesystem::path bin = scratch / "bin";
        std::filesystem::create_directories(bin);
        if (xdgOpenStatus) {
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit " << *xdgOpenStatus << "\n";
            std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        }
        environment.Set("PATH", bin.string());
        urlOpener = &desktop;
    }
    std::string NoticeText() {
        const std::string dump = Dump();
        const std::string marker = "Label \"Copied ";
        const auto at = dump.find(marker);
        return at == std::string::npos ? "" : dump.substr(at, dump.find('\n', at) - at);
    }

    kftest::ScopedEnvironment environment;
    platform::SdlUrlOpener desktop;
};

TEST_F(CopyNoticeTest, SaysWhatWasCopiedAndNamesARedeemPageThatDidNotOpen) {
    const std::string redeem = options.environment.settings.appManager.redemptionUrl;
    const std::string copied = std::string("Label \"Copied ") + kCodeA;
    struct Case {
        const char* name;
        std::optional<std::optional<int>> xdgOpen;  // unset: the recording opener
        std::string shownAtOnce;                    // empty: either, as the opener may have given up by then
        std::string shownOnceOpened;
    };
    const Case cases[] = {
        {"opened", std::nullopt, copied + "\"", copied + "\""},
        {"no xdg-open", std::optional<int>{}, copied + "\\nCouldn't open " + redeem + "\"",
         copied + "\\nCouldn't open " + redeem + "\""},
        {"xdg-open finds no browser", std::optional<int>{3}, "",
         copied + "\\nCouldn't open " + redeem + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdgOpen) {
            UseDesktopOpener(*c.xdgOpen);
        }
        LaunchWithCodes();
        OpenDialog(kCodeA);
        ASSERT_TRUE(Tap("COPY & REDEEM"));
        Frames(2);
        if (!c.shownAtOnce.empty()) {
            EXPECT_EQ(NoticeText(), c.shownAtOnce);
        }
        EXPECT_EQ(ClipboardText(), kCodeA);
        EXPECT_THAT(Saved().usedCodes, ElementsAre(kCodeA));
        // The opener's outcome, within the notice's time on screen.
        ASSERT_TRUE(FramesUntil([&] { return !desktop.AwaitingOutcome(); }));
        Frames(2);
        EXPECT_EQ(NoticeText(), c.shownOnceOpened);
        // It fades and goes by itself, and never stood in the way of a tap.
        Wait(Notice::kHoldSeconds + Notice::kFadeSeconds + 0.2);
        EXPECT_EQ(NoticeText(), "");
        Close();
        std::filesystem::remove_all(DataDir());
        std::filesystem::create_directories(DataDir());
    }
}

// A link in the terms dialog that cannot be opened is named in the same notice.
TEST_F(CopyNoticeTest, ATermsLinkThatCannotBeOpenedIsNamed) {
    UseDesktopOpener(std::nullopt);
    Launch();
    Settle();
    ASSERT_TRUE(Step("tap link:PrivacyPolicy"));
    Frames(2);
    const std::string address = options.environment.settings.appManager.privacyPolicyUrl;
    EXPECT_NE(Dump().find("Label \"Couldn't open " + address + "\""), std::string::npos) << Dump();
    ASSERT_TRUE(Tap("Accept"));  // the notice takes no tap
}

}  // namespace
}  // namespace kftest
