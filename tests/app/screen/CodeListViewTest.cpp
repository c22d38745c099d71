/*
 * Checks which rows the code list builds, what they say, where they sit and how they react to
 * taps, scrolling and the passing of time. A test fills the fixture's codes, saved data and
 * administrator mode, calls DisplayShiftCodes() and then reads the rows back from the content
 * object. Time moves only when a test changes now, and the rows notice it in the next Frame(). The
 * fixture's counters for rebuilds, clicks, saves and opened codes show what reached the host. The
 * last group repeats the checks on 5,000 codes, where only rows near the viewport exist.
 */
#include "app/screen/CodeListView.h"

#include <gtest/gtest.h>

#include "app/screen/AdminRowButton.h"
#include "app/screen/CodeListFixture.h"
#include "app/screen/PlaceholderSetter.h"
#include "app/ui/ScreenColor.h"

namespace kf {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using testing_support::kNow;
using testing_support::MakeCode;

class CodeListViewTest : public testing_support::CodeListFixture {
protected:
    // The four codes cover each pairing of used or not with expired or not, so each switch has
    // something to hide and something to leave alone. The used ones are matched by text, so the
    // names in saved.usedCodes must equal those given to MakeCode.
    void UseFourCodes() {
        codes = {MakeCode("LIVE-USED", kNow - hours{1}, kNow + hours{30}),
                 MakeCode("LIVE", kNow - hours{2}, kNow + hours{30}),
                 MakeCode("GONE", kNow - hours{3}, kNow - hours{1}),
                 MakeCode("GONE-USED", kNow - hours{4}, kNow - hours{1})};
        saved.usedCodes = {"LIVE-USED", "GONE-USED"};
    }

    // This returns a value, so it can't use the ASSERT macros, which need a void function. It
    // checks for an empty list and a missing component itself and returns a marker text, so a
    // failure reads as a plain mismatch instead of a crash.
    std::string PlaceholderText() {
        Frame();  // the placeholder fills its text when it starts
        auto rows = Rows();
        EXPECT_EQ(rows.size(), 1u);
        auto* placeholder = rows.empty() ? nullptr : rows[0]->GetComponent<PlaceholderSetter>();
        return placeholder == nullptr ? "<no placeholder>" : placeholder->placeholderTMP->Text();
    }
};

struct FilterCase {
    bool showUsed;
    bool showExpired;
    // The codes are compared in order, so a case checks the sequence of the rows as well as the
    // filter.
    std::vector<std::string> shown;
};

class CodeListFilterTest : public CodeListViewTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(CodeListFilterTest, ShowsTheCodesBothSwitchesLetThrough) {
    UseFourCodes();
    saved.showUsedSwitch = GetParam().showUsed;
    saved.showExpiredSwitch = GetParam().showExpired;
    DisplayShiftCodes();
    EXPECT_EQ(ShownCodes(), GetParam().shown);
    // RowCount() is the view's own figure and ShownCodes() reads the rows, so the two must agree.
    EXPECT_EQ(view->RowCount(), GetParam().shown.size());
}

// A code that is both used and expired needs both switches on: GONE-USED appears in the first case
// alone. The last case still leaves LIVE, so the placeholder never comes into play here.
INSTANTIATE_TEST_SUITE_P(Switches, CodeListFilterTest,
                         testing::Values(FilterCase{true, true, {"LIVE-USED", "LIVE", "GONE", "GONE-USED"}},
                                         FilterCase{false, true, {"LIVE", "GONE"}},
                                         FilterCase{true, false, {"LIVE-USED", "LIVE"}},
                                         FilterCase{false, false, {"LIVE"}}));

struct PlaceholderCase {
    // This becomes part of the gtest test name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::vector<std::string> codes;  // "used" and "gone" describe each code
    bool showUsed;
    bool showExpired;
    std::string text;
};

class PlaceholderTextTest : public CodeListViewTest, public testing::WithParamInterface<PlaceholderCase> {};

TEST_P(PlaceholderTextTest, ExplainsWhyNothingIsShown) {
    const PlaceholderCase& c = GetParam();
    for (const std::string& kind : c.codes) {
        // The kind is also the code's text, and its words are searched for separately. "a-used"
        // gives a code with an hour left that is marked used, while "b-gone" gives one that
        // expired an hour ago and isn't.
        const bool gone = kind.find("gone") != std::string::npos;
        codes.push_back(MakeCode(kind, kNow - hours{5}, gone ? kNow - hours{1} : kNow + hours{1}));
        if (kind.find("used") != std::string::npos) {
            saved.usedCodes.push_back(kind);
        }
    }
    saved.showUsedSwitch = c.showUsed;
    saved.showExpiredSwitch = c.showExpired;
    DisplayShiftCodes();
    EXPECT_EQ(PlaceholderText(), c.text);
    // The placeholder counts as a row, so an empty list reports 1 and not 0.
    EXPECT_EQ(view->RowCount(), 1u);
    EXPECT_FLOAT_EQ(content->GetTransform().Size().y,
                    kSpacing + (theme.placeholderRowHeight + kSpacing) + kExtra);
}

const std::string kInternet =
    "No new shift codes! New codes will appear here.\n(Ensure you are connected to the internet.)";
const std::string kUsedHidden =
    "No new shift codes! New codes will appear here.\n(Codes marked 'used' aren't being shown.)";
// The closing line break is part of the expected text, since the comparison is exact.
const std::string kBothHidden =
    "No new shift codes! New codes will appear here.\n(Codes marked 'used' or 'expired' aren't being "
    "shown.)\n";

// The wording follows the switches, not the codes that were hidden: EmptyBothOff has no codes at
// all and still gets the text about both. Hiding only expired codes has no wording of its own and
// falls back to the internet hint, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaceholderTextTest,
    testing::Values(PlaceholderCase{"EmptyBothOn", {}, true, true, kInternet},
                    PlaceholderCase{"EmptyBothOff", {}, false, false, kBothHidden},
                    PlaceholderCase{"AllUsedUsedHidden", {"a-used", "b-used"}, false, true, kUsedHidden},
                    PlaceholderCase{"UsedAndGoneBothHidden", {"a-used", "b-gone"}, false, false, kBothHidden},
                    PlaceholderCase{
                        "OnlyExpiredExpiredHidden", {"a-gone", "b-gone"}, true, false, kInternet}),
    [](const testing::TestParamInfo<PlaceholderCase>& p) { return std::string(p.param.name); });

TEST_F(CodeListViewTest, StacksRowsDownFromTheTopAndSizesTheContent) {
    UseFourCodes();
    DisplayShiftCodes();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    const float rowHeight = theme.codeRowHeight;
    // The height reported for a row includes the gap below it, so it is the step from one row to
    // the next.
    EXPECT_FLOAT_EQ(view->HeightOfCodePanel(), rowHeight + kSpacing);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const engine::RectTransform& rect = rows[i]->GetTransform();
        // Anchors from (0, 1) to (1, 1) tie the row to the full width of the content's top edge.
        // With the pivot also at the top, the row's y is the position of its upper edge, negative
        // going down.
        EXPECT_EQ(rect.AnchorMin(), (engine::Vec2{0, 1}));
        EXPECT_EQ(rect.AnchorMax(), (engine::Vec2{1, 1}));
        EXPECT_EQ(rect.Pivot(), (engine::Vec2{0.5f, 1}));
        EXPECT_FLOAT_EQ(rect.OffsetMin().x, 0);
        EXPECT_FLOAT_EQ(rect.OffsetMax().x, 0);
        // Row 0 lies one spacing below the top. Row 2 lies two row heights and three spacings
        // below it.
        EXPECT_FLOAT_EQ(rect.LocalPosition().y, -kSpacing - static_cast<float>(i) * (rowHeight + kSpacing));
        EXPECT_EQ(rect.LocalScale(), engine::Vec3::One());
    }
    const engine::RectTransform& contentRect = content->GetTransform();
    // The four rows each bring their own gap, with one more spacing above the first and kExtra
    // left free below the last.
    EXPECT_FLOAT_EQ(contentRect.Size().y, kSpacing + (rowHeight + kSpacing) * 4 + kExtra);
    EXPECT_FLOAT_EQ(contentRect.Size().x, 1080);
    // Rows span the content, below each other, within it.
    const engine::Rect first = rows[0]->GetTransform().WorldRect();
    const engine::Rect second = rows[1]->GetTransform().WorldRect();
    const engine::Rect whole = contentRect.WorldRect();
    EXPECT_FLOAT_EQ(first.width, 1080);
    // World y grows upwards, so Max().y is a top edge and y a bottom edge. Both differences are
    // therefore gaps of one spacing, first above row 0 and then between rows 0 and 1.
    EXPECT_FLOAT_EQ(whole.Max().y - first.Max().y, kSpacing);
    EXPECT_FLOAT_EQ(first.y - second.Max().y, kSpacing);
}

TEST_F(CodeListViewTest, RebuildShowsTheNewListWhateverTheOldRows) {
    UseFourCodes();
    DisplayShiftCodes();
    DisplayShiftCodes();  // twice before the frame ends
    Frame();
    // Counting children and not just shown codes catches rows of the first display that were left
    // behind by the second.
    EXPECT_EQ(content->ChildCount(), 4u);
    EXPECT_EQ(ShownCodes(), (std::vector<std::string>{"LIVE-USED", "LIVE", "GONE", "GONE-USED"}));

    // Fewer codes: the rows left over are gone by the end of the frame.
    codes.erase(codes.begin(), codes.begin() + 2);
    DisplayShiftCodes();
    // The shown codes are right at once, before any frame, while the child count is only checked
    // after one.
    EXPECT_EQ(ShownCodes(), (std::vector<std::string>{"GONE", "GONE-USED"}));
    Frame();
    EXPECT_EQ(content->ChildCount(), 2u);

    // A row showing another code than before shows nothing of its old one.
    adminMode = AdminMode::On;
    auto other = MakeCode("OTHER", kNow - hours{1}, kNow + hours{2});
    // This name has a short form and becomes BL2, while the one below has none and is shown as it
    // is.
    other->SetGame("Borderlands 2");
    auto unknownGame = MakeCode("UNKNOWN-GAME", kNow - hours{2}, kNow + hours{30});
    unknownGame->SetGame("Wonderlands");
    codes = {other, unknownGame};
    // The rows last showed GONE and GONE-USED, one of them struck through. With no used codes
    // left, the checks for a normal font style below fail if a row keeps its old look.
    saved.usedCodes = {};
    DisplayShiftCodes();
    Frame();
    const auto rows = CodeRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Rows().size(), 4u);  // the administrator rows first
    // Children 0 and 1 are the administrator rows, so the first code row is child 2.
    EXPECT_EQ(content->GetChild(2).GetComponent<ShiftCodePanelSetter>(), rows[0]);
    EXPECT_EQ(rows[0]->codeText->Text(), "OTHER");
    EXPECT_EQ(rows[0]->codeText->GetFontStyle(), engine::FontStyle::Normal);
    EXPECT_FALSE(rows[0]->Used());
    EXPECT_EQ(rows[0]->gameText->Text(), "Game: BL2");
    EXPECT_EQ(rows[0]->timeRemainingText->Text(), "0d 2h 0m 0s");
    EXPECT_EQ(rows[1]->gameText->Text(), "Game: Wonderlands");
    EXPECT_EQ(rows[1]->codeText->GetFontStyle(), engine::FontStyle::Normal);
    EXPECT_FLOAT_EQ(rows[0]->GetGameObject().GetTransform().LocalPosition().y,
                    -kSpacing - 2 * (theme.adminRowHeight + kSpacing));
    // Pressing the second row must open the code it shows now, not the one it was showing before
    // the rebuild.
    rows[1]->button->Press();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], codes[1]);
}

TEST_F(CodeListViewTest, AdministratorRowsHeadTheListAndReplaceThePlaceholder) {
    adminMode = AdminMode::On;
    DisplayShiftCodes();
    Frame();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_NE(rows[0]->GetComponent<AdminRowButton>(), nullptr);
    ASSERT_NE(rows[1]->GetComponent<AdminRowButton>(), nullptr);
    // Each administrator row stores a pointer to a host method, so comparing the pointers proves
    // which dialog belongs to which row before anything is pressed.
    EXPECT_EQ(rows[0]->GetComponent<AdminRowButton>()->action, &CodeListHost::ShowAdminNotificationDialog);
    EXPECT_EQ(rows[1]->GetComponent<AdminRowButton>()->action, &CodeListHost::ShowNewCodeDialog);
    // There are no codes yet, but the two administrator rows keep the list from being empty, so no
    // placeholder is added.
    EXPECT_EQ(view->RowCount(), 2u);
    EXPECT_FLOAT_EQ(content->GetTransform().Size().y,
                    kSpacing + (theme.adminRowHeight + kSpacing) * 2 + kExtra);

    rows[0]->GetComponent<AdminRowButton>()->button->Press();
    rows[1]->GetComponent<AdminRowButton>()->button->Press();
    EXPECT_EQ(notificationDialogs, 1);
    EXPECT_EQ(newCodeDialogs, 1);
    // Each press also counts as a click, on top of the dialog it opens.
    EXPECT_EQ(clicks, 2);

    codes = {MakeCode("ONE", kNow - hours{1}, kNow + hours{5})};
    DisplayShiftCodes();
    Frame();
    rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[2]->GetComponent<ShiftCodePanelSetter>(), nullptr);
    // The code row starts below two administrator rows, so its offset uses their height and not
    // its own.
    EXPECT_FLOAT_EQ(rows[2]->GetTransform().LocalPosition().y,
                    -kSpacing - 2 * (theme.adminRowHeight + kSpacing));
    // The content height multiplies the last row's height by the count.
    EXPECT_FLOAT_EQ(content->GetTransform().Size().y,
                    kSpacing + (theme.codeRowHeight + kSpacing) * 3 + kExtra);

    adminMode = AdminMode::Off;
    DisplayShiftCodes();
    Frame();
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0]->GetComponent<ShiftCodePanelSetter>(), nullptr);
    // Without the administrator rows the code row has to move up to the first place, one spacing
    // below the top.
    EXPECT_FLOAT_EQ(rows[0]->GetTransform().LocalPosition().y, -kSpacing);
}

struct GameCase {
    std::optional<std::string> game;
    AdminMode mode;
    std::string label;
};

class GameLabelTest : public CodeListViewTest, public testing::WithParamInterface<GameCase> {};

TEST_P(GameLabelTest, ShowsTheGameOnEveryRow) {
    auto code = MakeCode("C", kNow - hours{1}, kNow + hours{5});
    code->SetGame(GetParam().game);
    codes = {code};
    adminMode = GetParam().mode;
    DisplayShiftCodes();
    // The check for one row comes first because the next line indexes into the list.
    ASSERT_EQ(CodeRows().size(), 1u);
    EXPECT_EQ(CodeRows()[0]->gameText->Text(), GetParam().label);
}

// Four titles have short forms, and another title follows "Game: " unchanged. Borderlands 3
// appears with the administrator mode on and off to show that the label doesn't depend on it.
INSTANTIATE_TEST_SUITE_P(Table, GameLabelTest,
                         testing::Values(GameCase{"Borderlands 1", AdminMode::On, "Game: BL1"},
                                         GameCase{"Borderlands 2", AdminMode::On, "Game: BL2"},
                                         GameCase{"Borderlands 3", AdminMode::On, "Game: BL3"},
                                         GameCase{"Borderlands: The Pre-Sequel", AdminMode::On,
                                                  "Game: BLTPS"},
                                         GameCase{"", AdminMode::On, ""},  // the template's text
                                         GameCase{"Tiny Tina", AdminMode::On, "Game: Tiny Tina"},
                                         GameCase{std::nullopt, AdminMode::On, ""},
                                         GameCase{"Borderlands 3", AdminMode::Off, "Game: BL3"},
                                         GameCase{"Wonderlands", AdminMode::Off, "Game: Wonderlands"},
                                         GameCase{std::nullopt, AdminMode::Off, ""}));

TEST_F(CodeListViewTest, CodeRowShowsEveryText) {
    // The date text is read day first, so 05/03 is the fifth of March, as the discovery text below
    // confirms.
    auto code = MakeCode("ABCDE-FGHIJ-KLMNO-PQRST-UVWXY", *common::ParseDateText("05/03/2021 17:00:00"),
                         kNow + hours{36} + seconds{5});
    code->SetReward("3 Golden Keys");
    code->SetPlatform("Universal");
    codes = {code};
    DisplayShiftCodes();
    ASSERT_EQ(CodeRows().size(), 1u);
    const ShiftCodePanelSetter& row = *CodeRows()[0];
    EXPECT_EQ(row.Code(), code);
    EXPECT_EQ(row.codeText->Text(), "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY");
    EXPECT_EQ(row.rewardText->Text(), "3 Golden Keys");
    EXPECT_EQ(row.platformText->Text(), "Platform: Universal");
    EXPECT_EQ(row.discoveryText->Text(), "05 Mar 2021");
    // The expected date comes from the code itself, so this checks the prefix and the field used,
    // not the date format.
    EXPECT_EQ(row.expiryText->Text(), "Expiry: " + code->ExpiryString());
    EXPECT_EQ(row.statusText->Text(), "Valid");
    // 36 hours and 5 seconds split into one day, 12 hours, no minutes and 5 seconds.
    EXPECT_EQ(row.timeRemainingText->Text(), "1d 12h 0m 5s");
    EXPECT_EQ(row.codeText->GetFontStyle(), engine::FontStyle::Normal);
    EXPECT_EQ(row.codeText->GetColor(), engine::Color::Rgb(0, 255, 0));  // a day or more left
}

TEST_F(CodeListViewTest, UsedCodeIsGreyAndStruckThroughWhateverItsCountdown) {
    codes = {MakeCode("USED", kNow - hours{1}, kNow + hours{12})};
    saved.usedCodes = {"USED"};
    DisplayShiftCodes();
    ShiftCodePanelSetter& row = *CodeRows()[0];
    EXPECT_TRUE(row.Used());
    EXPECT_EQ(row.codeText->GetFontStyle(), engine::FontStyle::Strikethrough);
    EXPECT_EQ(row.codeText->GetColor(), ToEngineColor(rowSettings.usedCodeColor));
    // Six hours less would move an unused code along the gradient. The used colour has to survive
    // the per-frame update while the countdown text still goes down from 12 hours to 6.
    now += hours{6};
    Frame();
    EXPECT_EQ(row.codeText->GetColor(), ToEngineColor(rowSettings.usedCodeColor));
    EXPECT_EQ(row.timeRemainingText->Text(), "0d 6h 0m 0s");
}

TEST_F(CodeListViewTest, NeverExpiringCodeReadsNoExpiry) {
    codes = {MakeCode("FOREVER", kNow - hours{1}, std::nullopt)};
    DisplayShiftCodes();
    const ShiftCodePanelSetter& row = *CodeRows()[0];
    // Without an expiry there is nothing to count down, so the same words stand in the countdown
    // and the expiry text, and the colour is the one for a day or more left.
    EXPECT_EQ(row.timeRemainingText->Text(), "No expiry");
    EXPECT_EQ(row.expiryText->Text(), "Expiry: No expiry");
    EXPECT_EQ(row.statusText->Text(), "Valid");
    EXPECT_EQ(row.codeText->GetColor(), engine::Color::Rgb(0, 255, 0));
}

TEST_F(CodeListViewTest, CountdownAndColourFollowTheClockEveryFrame) {
    codes = {MakeCode("SOON", kNow - hours{1}, kNow + hours{12})};
    DisplayShiftCodes();
    // This reference is kept across frames, which works because nothing here rebuilds the list.
    // The rebuild count at the end confirms it.
    ShiftCodePanelSetter& row = *CodeRows()[0];
    EXPECT_EQ(row.timeRemainingText->Text(), "0d 12h 0m 0s");
    // Halfway between red at 255, 0, 0 and green at 0, 255, 0 is 127.5 in both channels, which
    // rounds to 128.
    EXPECT_EQ(row.codeText->GetColor(), engine::Color::Rgb(128, 128, 0));  // half a day: mid-gradient
    Frame();
    now += seconds{61};
    Frame();
    // 12 hours less 61 seconds leaves 11 hours, 58 minutes and 59 seconds.
    EXPECT_EQ(row.timeRemainingText->Text(), "0d 11h 58m 59s");
    now = kNow + hours{12};
    Frame();
    EXPECT_EQ(row.timeRemainingText->Text(), "0d 0h 0m 0s");
    EXPECT_EQ(row.codeText->GetColor(), engine::Color::Rgb(255, 0, 0));
    EXPECT_EQ(rebuilds, 1);  // expiring exactly now is not expired yet
}

TEST_F(CodeListViewTest, CodesExpiringWhileShownRebuildOnceInThatFrame) {
    // Two codes expire at the same instant; the list rebuilds once, not once per row.
    codes = {MakeCode("FIRST", kNow - hours{1}, kNow + seconds{1}),
             MakeCode("SECOND", kNow - hours{2}, kNow + seconds{1}),
             MakeCode("LATER", kNow - hours{3}, kNow + hours{9})};
    saved.showExpiredSwitch = false;
    DisplayShiftCodes();
    Frame();
    Frame();
    // The first display is itself counted as a rebuild, so 1 is the starting value and the two
    // idle frames added nothing.
    EXPECT_EQ(rebuilds, 1);

    // Two seconds take the clock past the expiry at one second. Landing exactly on it would not
    // count as expired.
    now += seconds{2};
    Frame();
    EXPECT_EQ(rebuilds, 2);
    // LATER is alone as soon as that frame ends, so the rebuild happens within the frame that
    // finds the expiry and not one later.
    EXPECT_EQ(ShownCodes(), std::vector<std::string>{"LATER"});
    Frame();
    Frame();
    EXPECT_EQ(rebuilds, 2);
}

TEST_F(CodeListViewTest, ExpiredCodeStaysWithExpiredShown) {
    codes = {MakeCode("FIRST", kNow - hours{1}, kNow + seconds{1})};
    DisplayShiftCodes();
    Frame();
    now += seconds{2};
    Frame();
    EXPECT_EQ(rebuilds, 2);
    ASSERT_EQ(CodeRows().size(), 1u);
    // The row is looked up after the rebuild, since a reference taken earlier might not belong to
    // the row shown now.
    const ShiftCodePanelSetter& row = *CodeRows()[0];
    EXPECT_TRUE(row.Expired());
    EXPECT_EQ(row.statusText->Text(), "Expired");
    // An expired row has an empty countdown, not one stuck at zero, which is what a code expiring
    // exactly now shows.
    EXPECT_EQ(row.timeRemainingText->Text(), "");
    EXPECT_EQ(row.codeText->GetColor(), engine::Color::Rgb(255, 0, 0));
    Frame();
    // The expired code stays on screen, so it must not set off another rebuild, or the list would
    // be rebuilt in every frame.
    EXPECT_EQ(rebuilds, 2);
}

// Stands in for the adverts by recording each requested delay, so the length of requests is the
// number of adverts asked for. The tap threshold is a plain field that a test can set, and its
// starting value of 0 means taps never trigger one.
class CountingAds : public InterstitialRequests {
public:
    int ClicksToTriggerAd() const override { return clicksToTriggerAd; }
    int MarkClicksToTriggerAd() const override { return 0; }
    void DisplayVideoAdAfterSec(float delay) override { requests.push_back(delay); }

    int clicksToTriggerAd = 0;
    std::vector<float> requests;
};

TEST_F(CodeListViewTest, TapOpensTheCodeDialogAndCountsTowardsAnAdvert) {
    CountingAds ads;
    ads.clicksToTriggerAd = 3;
    // The host keeps only a pointer to this local object, so it must outlive every tap made in the
    // test.
    host.ads = &ads;
    codes = {MakeCode("TAP", kNow - hours{1}, kNow + hours{5})};
    DisplayShiftCodes();
    ShiftCodePanelSetter& row = *CodeRows()[0];

    row.button->Press();
    row.button->Press();
    // Two taps stay below the threshold of 3, so they are only counted. The third reaches it, asks
    // for one advert with no delay and sets the counter back to 0.
    EXPECT_EQ(saved.currentCodeClicks, 2);
    EXPECT_TRUE(ads.requests.empty());
    row.button->Press();
    EXPECT_EQ(clicks, 3);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2], codes[0]);
    // The data is saved on every tap, including the ones that don't trigger an advert.
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(ads.requests, std::vector<float>{0.0f});
    EXPECT_EQ(saved.currentCodeClicks, 0);
}

TEST_F(CodeListViewTest, TapsAreCountedButNeverTriggerWithoutAThreshold) {
    CountingAds ads;
    host.ads = &ads;
    codes = {MakeCode("TAP", kNow - hours{1}, kNow + hours{5})};
    DisplayShiftCodes();
    for (int i = 0; i < 5; ++i) {
        CodeRows()[0]->button->Press();
    }
    // With a threshold of 0 the counter is never reset, so it simply grows by one per tap and is
    // saved each time.
    EXPECT_EQ(saved.currentCodeClicks, 5);
    EXPECT_EQ(saves, 5);
    EXPECT_TRUE(ads.requests.empty());

    host.ads = nullptr;  // no advert manager at all: still counted
    CodeRows()[0]->button->Press();
    EXPECT_EQ(saved.currentCodeClicks, 6);
}

TEST_F(CodeListViewTest, PlaceholderTapOnlyClicks) {
    DisplayShiftCodes();
    Frame();
    // The placeholder has a button of its own, which gives the click but has no code to open.
    Rows()[0]->GetComponent<PlaceholderSetter>()->button->Press();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(opened.empty());
}

// A list far longer than the viewport: the rows built stay few, follow the scroll, and show what
// a fully built list would show at that place.
class LongCodeListTest : public CodeListViewTest {
protected:
    static constexpr std::size_t kCodes = 5000;

    void SetUp() override {
        // The number in the name is the code's place in the list, which lets the helpers work out
        // a row's expected position from its text. Expiry starts at 1,000 hours, so no code runs
        // out unless a test replaces it.
        for (std::size_t i = 0; i < kCodes; ++i) {
            // Discovered one minute apart, newest first once sorted: row i shows code "C<i>".
            codes.push_back(MakeCode("C" + std::to_string(i), kNow - minutes{static_cast<int>(i) + 1},
                                     kNow + hours{1000} + minutes{static_cast<int>(i)}));
        }
    }
    // The distance from the top of one row to the top of the next.
    float Pitch() const { return theme.codeRowHeight + kSpacing; }
    // Scrolls the content so that `depth` units of it lie above the viewport's top, as the scroll
    // view would, then runs the frame in which the rows follow.
    void ScrollTo(float depth) {
        // A positive y moves the content up, which is what brings lower rows into view.
        content->GetTransform().SetAnchoredPosition({0, depth});
        Frame();
    }
    // The index of each code row built, in child order, checked against its place.
    std::vector<std::size_t> BuiltIndices() const {
        std::vector<std::size_t> indices;
        for (ShiftCodePanelSetter* row : CodeRows()) {
            // Dropping the leading "C" leaves the index. This holds only while no code is hidden,
            // since a hidden one moves all later codes up.
            const std::size_t index = std::stoul(row->Code()->Code().substr(1));
            EXPECT_EQ(row->codeText->Text(), row->Code()->Code());
            EXPECT_FLOAT_EQ(row->GetGameObject().GetTransform().LocalPosition().y,
                            -kSpacing - static_cast<float>(index) * Pitch());
            indices.push_back(index);
        }
        return indices;
    }
    // The rows a viewport of 1,600 at `depth` touches must all be built, in order, and no more
    // than a few besides.
    void ExpectRowsCover(float depth) {
        const std::vector<std::size_t> built = BuiltIndices();
        // A failure here leaves only this helper. The calling test carries on with its next depth.
        ASSERT_FALSE(built.empty());
        for (std::size_t i = 1; i < built.size(); ++i) {
            EXPECT_EQ(built[i], built[i - 1] + 1) << "rows out of list order";
        }
        // At depth 0 the difference is negative, and converting that to an unsigned index would be
        // undefined, so it is raised to 0 first.
        const auto firstSeen = static_cast<std::size_t>(std::max(0.0f, (depth - kSpacing) / Pitch()));
        // At depth 0, with rows of about 420, 1,600 / 420 is 3.8, so row 3 is the last one in
        // view. Near the bottom the viewport reaches past the final row, and the limit keeps the
        // index within the list.
        const auto lastSeen = std::min(kCodes - 1, static_cast<std::size_t>((depth + 1600) / Pitch()));
        EXPECT_LE(built.front(), firstSeen);
        EXPECT_GE(built.back(), lastSeen);
        // That makes 3,200 units, or about 7.6 rows, which can touch 9 rows at most, so 12 leaves
        // some slack.
        EXPECT_LE(built.size(), 12u);  // 1,600 in view and 800 either side, in rows of 420
    }
};

TEST_F(LongCodeListTest, BuildsOnlyTheRowsNearTheViewportAndMovesThemWithTheScroll) {
    DisplayShiftCodes();
    EXPECT_EQ(view->RowCount(), kCodes);
    // The content is as tall as if all 5,000 rows existed, so the scroll range doesn't reveal that
    // only a few are built.
    EXPECT_FLOAT_EQ(content->GetTransform().Size().y, kSpacing + Pitch() * kCodes + kExtra);
    ExpectRowsCover(0);

    // The depths mix a small step, long jumps down and back up and a return to the top, so rows
    // are needed on either side of those already built. The last one brings the end of the list
    // into view.
    for (const float depth : {100.0f, 5000.0f, 4000.0f, 1'000'000.0f, 1'000'000.0f - 20'000, 0.0f,
                              Pitch() * kCodes - 1600 + kExtra}) {
        SCOPED_TRACE(depth);
        ScrollTo(depth);
        ExpectRowsCover(depth);
        EXPECT_EQ(view->BuiltCodeRows(), CodeRows().size());
    }
    EXPECT_EQ(BuiltIndices().back(), kCodes - 1);
    Frame();  // rows that went with the scroll are gone by now
    EXPECT_LE(content->ChildCount(), 12u);
}

TEST_F(LongCodeListTest, RebuildKeepsThePlaceAndAShorterListBringsTheLastRows) {
    DisplayShiftCodes();
    // Row 2,000 begins one spacing below this depth, so it is the first full row in view.
    ScrollTo(Pitch() * 2000);
    ExpectRowsCover(Pitch() * 2000);

    // Marked used with used codes hidden: the rows at the place show the codes after it.
    saved.showUsedSwitch = false;
    saved.usedCodes = {"C2000", "C2001"};
    DisplayShiftCodes();
    std::vector<std::string> shown = ShownCodes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "C2000"), 0);
    // Row 2,000 of the list now shows the code after the two hidden ones.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "C2002"), shown.end());
    for (ShiftCodePanelSetter* row : CodeRows()) {
        const std::size_t number = std::stoul(row->Code()->Code().substr(1));
        // Codes before C2000 keep their place and later ones move up by two, so C2002 is expected
        // at index 2,000. The two hidden codes never get here.
        const std::size_t index = number < 2000 ? number : number - 2;
        EXPECT_FLOAT_EQ(row->GetGameObject().GetTransform().LocalPosition().y,
                        -kSpacing - static_cast<float>(index) * Pitch())
            << row->Code()->Code();
    }
    EXPECT_EQ(view->RowCount(), kCodes - 2);

    // A refetch with ten codes while scrolled far down: the last of them is built to spring back to.
    codes.resize(10);
    // The content is still scrolled to where row 2,000 was, far below the ten rows that remain, so
    // a plain search for rows near the viewport would find none.
    DisplayShiftCodes();
    Frame();
    ASSERT_FALSE(CodeRows().empty());
    EXPECT_EQ(CodeRows().back()->Code()->Code(), "C9");
    ScrollTo(0);
    EXPECT_EQ(CodeRows().front()->Code()->Code(), "C0");
    EXPECT_EQ(view->RowCount(), 10u);
}

TEST_F(LongCodeListTest, CodeExpiringFarBelowTheViewStillRebuildsTheList) {
    // The discovery time is the one C4000 had before, so the code keeps its place in the list.
    // Only its expiry changes, to one hour from now.
    codes[4000] = MakeCode("C4000", kNow - minutes{4001}, kNow + hours{1});
    saved.showExpiredSwitch = false;
    // The view is at the top, so row 4,000 is never built. The expiry has to be noticed from the
    // list of codes, not by a row watching its own countdown.
    DisplayShiftCodes();
    Frame();
    ASSERT_EQ(rebuilds, 1);
    now += hours{1};
    Frame();
    EXPECT_EQ(rebuilds, 1);  // expiring exactly now is not expired yet
    now += std::chrono::seconds{1};
    Frame();
    EXPECT_EQ(rebuilds, 2);
    // Expired codes are hidden here, so the rebuild takes exactly one code out of the list.
    EXPECT_EQ(view->RowCount(), kCodes - 1);
    Frame();
    EXPECT_EQ(rebuilds, 2);
}

}  // namespace
}  // namespace kf
