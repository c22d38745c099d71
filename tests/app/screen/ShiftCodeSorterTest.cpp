/*
 * Runs the sorter on in-memory objects and checks what one sort sets off: the list reordered in
 * place, the saved record moved on to the leading code, and an alert if that code is new. A test
 * fills the list and the saved data, then sorts; the sorter works on those same objects, so
 * results are read straight from them. Each save keeps a copy of the record, so savedImages shows
 * both how often it was saved and with what. Alerts are recorded, and a test presses the button by
 * calling its action.
 */
#include "app/screen/ShiftCodeSorter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kf {
namespace {

using std::chrono::hours;

const common::DateTime kNow = *common::ParseDateText("15/06/2022 12:00:00");

// Stands in for the scene's alert template: keeps what was shown and lets the test press the
// button.
class RecordingAlerts : public AlertPresenter {
public:
    struct Shown : Alert {
        AlertContent content;
        int hides = 0;
        void Hide() override { ++hides; }
    };

    Alert* ShowAlert(AlertContent content) override {
        shown.push_back(std::make_unique<Shown>());
        shown.back()->content = std::move(content);
        return shown.back().get();
    }

    // Held by pointer, so the address ShowAlert hands out stays good when the vector grows.
    std::vector<std::unique_ptr<Shown>> shown;
};

// Expires a day after kNow, so codes are live unless a test changes them, and the discovery time
// alone decides which one leads.
std::shared_ptr<ShiftCode> Code(std::string text, common::DateTime discovered) {
    auto code = std::make_shared<ShiftCode>();
    code->SetCode(std::move(text));
    code->SetDiscoveryDateTime(discovered);
    code->SetExpiryDateTime(kNow + hours{24});
    return code;
}

class ShiftCodeSorterTest : public testing::Test {
protected:
    ShiftCodeList codes;
    SavedData saved;
    Log log{LogRecording::On};
    RecordingAlerts alerts;
    std::vector<SavedData> savedImages;
    std::vector<std::shared_ptr<const ShiftCode>> opened;
    // Declared last because members are built in order and destroyed in reverse: the sorter is
    // handed the ones above and must not outlive them.
    ShiftCodeSorter sorter{codes,
                           {.savedData = saved,
                            .log = log,
                            .alerts = alerts,
                            .saveData = [this] { savedImages.push_back(saved); },
                            .showCodeDialog = [this](auto code) { opened.push_back(code); },
                            .now = [] { return kNow; }}};
};

// OLDER is put in first, so the recorded name also shows that the comparison comes after the sort.
// The saved date is kNow less 2 hours, 10:00:00.
TEST_F(ShiftCodeSorterTest, FirstSortRecordsTheNewestCodeSilently) {
    codes = {Code("OLDER", kNow - hours{30}), Code("NEWEST", kNow - hours{2})};
    sorter.SortShiftCodes(SortOrder::ByGroup);

    EXPECT_EQ(codes.front()->Code(), "NEWEST");
    EXPECT_TRUE(alerts.shown.empty());
    ASSERT_EQ(savedImages.size(), 1u);
    EXPECT_EQ(savedImages[0].mostRecentCodeDate, "15/06/2022 10:00:00");
    EXPECT_EQ(savedImages[0].mostRecentCodeCode, "NEWEST");
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"There isn't a 'most recent' code saved yet so we're saving the "
                                       "newest code from the ones that have just been sorted."});
}

// A recorded name without a readable date is not compared: both fields are replaced, with one save
// and no alert.
TEST_F(ShiftCodeSorterTest, UnreadableRecordCountsAsNone) {
    saved.mostRecentCodeDate = "garbage";
    saved.mostRecentCodeCode = "OLD";
    codes = {Code("NEWEST", kNow - hours{2})};
    sorter.SortShiftCodes(SortOrder::ByGroup);

    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(saved.mostRecentCodeDate, "15/06/2022 10:00:00");
    EXPECT_EQ(saved.mostRecentCodeCode, "NEWEST");
    EXPECT_EQ(savedImages.size(), 1u);
}

TEST_F(ShiftCodeSorterTest, NewerCodeAlertsOnceAndItsButtonOpensTheLeadingCode) {
    saved.mostRecentCodeDate = "14/06/2022 00:00:00";
    saved.mostRecentCodeCode = "OLD";
    // OLD was found 36 hours before noon on the 15th, which is exactly the recorded midnight of
    // the 14th; FRESH, at 11:00:00, is later and has another text.
    codes = {Code("OLD", kNow - hours{36}), Code("FRESH", kNow - hours{1})};
    sorter.SortShiftCodes(SortOrder::ByGroup);

    ASSERT_EQ(alerts.shown.size(), 1u);
    const AlertContent& alert = alerts.shown[0]->content;
    EXPECT_EQ(alert.title, "New Code Alert!");
    EXPECT_EQ(alert.body, "FRESH\n\nA new code has been found!\n");
    EXPECT_EQ(alert.ok.text, "REDEEM NOW!");
    EXPECT_FALSE(alert.no.has_value());
    EXPECT_EQ(alert.height, 1280);
    ASSERT_EQ(savedImages.size(), 1u);
    EXPECT_EQ(savedImages[0].mostRecentCodeDate, "15/06/2022 11:00:00");
    EXPECT_EQ(savedImages[0].mostRecentCodeCode, "FRESH");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "We have a 'most recent' code saved. Comparing with the newest one we just "
                               "sorted to see if it's a new code...",
                               "The code we just sorted has more ticks than the one we had saved and it "
                               "has a different code so it must be a new code!"}));

    // The same list again: no second alert, no save.
    log.ClearLines();
    // The first sort moved the record on to FRESH, so time and text now both match it.
    sorter.SortShiftCodes(SortOrder::ByGroup);
    EXPECT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(savedImages.size(), 1u);
    EXPECT_EQ(log.Lines().back(), "There are no new codes.");

    // The button opens the code that leads the list when it is pressed.
    codes.insert(codes.begin(), Code("LATER", kNow));
    // The alert was made for FRESH, yet LATER must open: the action has to look at the list when
    // pressed, not keep the code it announced.
    alerts.shown[0]->content.ok.action(*alerts.shown[0]);
    EXPECT_EQ(alerts.shown[0]->hides, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], codes.front());
}

// The action has to check for an empty list before taking its first code, since an empty vector
// has no front.
TEST_F(ShiftCodeSorterTest, ButtonOnlyHidesWhenTheListEmptiedMeanwhile) {
    saved.mostRecentCodeDate = "14/06/2022 00:00:00";
    codes = {Code("FRESH", kNow - hours{1})};
    sorter.SortShiftCodes(SortOrder::ByGroup);
    ASSERT_EQ(alerts.shown.size(), 1u);

    codes.clear();
    alerts.shown[0]->content.ok.action(*alerts.shown[0]);
    EXPECT_EQ(alerts.shown[0]->hides, 1);
    EXPECT_TRUE(opened.empty());
}

// The record is compared whole: if an empty list blanked it, the next sort would take its leading
// code as the first recorded and announce nothing.
TEST_F(ShiftCodeSorterTest, EmptyListTouchesNothing) {
    saved.mostRecentCodeDate = "14/06/2022 00:00:00";
    saved.mostRecentCodeCode = "OLD";
    const SavedData before = saved;
    sorter.SortShiftCodes(SortOrder::ByGroup);
    EXPECT_EQ(saved, before);
    EXPECT_TRUE(savedImages.empty());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(ShiftCodeSorterTest, OnlyTheFirstCodeOfTheSortedListIsCompared) {
    // A never-expiring code newer than the record sorts behind a live one, so it is not announced.
    saved.mostRecentCodeDate = "14/06/2022 00:00:00";
    saved.mostRecentCodeCode = "LIVE";
    auto never = Code("NEVER", kNow - hours{1});
    // The expiry date set by the helper remains, so the flag must outweigh it; otherwise NEVER
    // would count as live and lead as the newer code.
    never->SetNeverExpires(true);
    // LIVE dates from 20:00 on the 13th, before the record, and has the recorded text, so as the
    // leading code it is not new on either count.
    codes = {never, Code("LIVE", kNow - hours{40})};
    sorter.SortShiftCodes(SortOrder::ByGroup);
    EXPECT_EQ(codes.front()->Code(), "LIVE");
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(saved.mostRecentCodeCode, "LIVE");
}

}  // namespace
}  // namespace kf
