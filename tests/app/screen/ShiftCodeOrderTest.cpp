/*
 * Checks two functions against tables of small made-up lists: the sort, by group or by discovery
 * date, and the verdict on whether the first code of a list is new. A row gives its discovery as
 * hours before a fixed present and its expiry as a kind; MakeCodes turns rows into records, and
 * each parameterised test runs once per table entry. The real clock is not read, so the boundary
 * cases come out the same on each run. The verdict test does not sort, so its lists are written
 * with the newest code first.
 */
#include "app/screen/ShiftCodeOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kf {
namespace {

using std::chrono::hours;

const common::DateTime kNow = *common::ParseDateText("15/06/2022 12:00:00");

// Where the expiry lies against kNow: Live is 48 hours ahead, Gone one second past, AtNow the very
// instant. Never sets a flag instead of a date.
enum class Expiry { Live, Never, Gone, AtNow };

struct CodeCase {
    std::string code;
    int discoveredHoursAgo;
    Expiry expiry;
};

// Keeps the order of the rows, which the tie cases rely on as the order the codes arrived in.
ShiftCodeList MakeCodes(const std::vector<CodeCase>& rows) {
    ShiftCodeList codes;
    for (const CodeCase& row : rows) {
        auto code = std::make_shared<ShiftCode>();
        code->SetCode(row.code);
        code->SetDiscoveryDateTime(kNow - hours{row.discoveredHoursAgo});
        switch (row.expiry) {
            case Expiry::Live:
                code->SetExpiryDateTime(kNow + hours{48});
                break;
            case Expiry::Never:
                code->SetNeverExpires(true);
                break;
            case Expiry::Gone:
                code->SetExpiryDateTime(kNow - std::chrono::seconds{1});
                break;
            case Expiry::AtNow:
                code->SetExpiryDateTime(kNow);
                break;
        }
        codes.push_back(std::move(code));
    }
    return codes;
}

// Reduces a list to its texts in order, so a failed comparison prints names instead of pointers.
std::vector<std::string> Names(const ShiftCodeList& codes) {
    std::vector<std::string> names;
    for (const auto& code : codes) {
        names.push_back(code->Code());
    }
    return names;
}

struct SortCase {
    // Becomes the end of the test's name, so it must be unique in its table and hold only letters,
    // digits or underscores.
    const char* name;
    std::vector<CodeCase> input;
    SortOrder order;
    std::vector<std::string> expected;
};

class SortShiftCodesTest : public testing::TestWithParam<SortCase> {};

TEST_P(SortShiftCodesTest, ShowsCodesInTheirOrder) {
    const SortCase& c = GetParam();
    ShiftCodeList codes = MakeCodes(c.input);
    // Copies the pointers, not the records, so the search below asks for the very same objects: a
    // sort that rebuilt equal records would fail.
    const ShiftCodeList before = codes;
    SortShiftCodes(codes, c.order, kNow);
    EXPECT_EQ(Names(codes), c.expected);
    // Same records, only reordered.
    ASSERT_EQ(codes.size(), before.size());
    for (const auto& code : before) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end());
    }
}

// Group order and date order are exact opposites here: the expired code is the newest at 1 hour
// and the live one the oldest at 168, so mixing up the two orders fails both cases.
const std::vector<CodeCase> kThreeGroups = {
    {"expired-today", 1, Expiry::Gone},
    {"never-yesterday", 24, Expiry::Never},
    {"active-last-week", 24 * 7, Expiry::Live},
};

// The letter gives the group. By date the hours must run 2, 3, 5, 10, 30, 60, 90, 100; by group
// the A codes come first with 5, 10, 30, 60, and A-now takes its place among them at 10.
const std::vector<CodeCase> kMixed = {
    {"E-old", 100, Expiry::Gone}, {"A-mid", 30, Expiry::Live},  {"N-new", 2, Expiry::Never},
    {"E-new", 3, Expiry::Gone},   {"A-new", 5, Expiry::Live},   {"N-old", 90, Expiry::Never},
    {"A-old", 60, Expiry::Live},  {"A-now", 10, Expiry::AtNow},
};

// The two TiesKeep cases feed the same codes in opposite orders: the two found 5 hours ago must
// come out as they went in, ahead of the one at 9. In ByDateTiesKeepGroupOrder the input runs
// against the group order, so keeping the input order alone would not pass.
INSTANTIATE_TEST_SUITE_P(
    Table, SortShiftCodesTest,
    testing::Values(
        SortCase{"GroupsBeforeDates",
                 kThreeGroups,
                 SortOrder::ByGroup,
                 {"active-last-week", "never-yesterday", "expired-today"}},
        SortCase{"ByDateIgnoresGroups",
                 kThreeGroups,
                 SortOrder::ByDiscoveryDate,
                 {"expired-today", "never-yesterday", "active-last-week"}},
        // An expiry equal to the present instant is still live.
        SortCase{"MixedInputByGroup",
                 kMixed,
                 SortOrder::ByGroup,
                 {"A-new", "A-now", "A-mid", "A-old", "N-new", "N-old", "E-new", "E-old"}},
        SortCase{"MixedInputByDate",
                 kMixed,
                 SortOrder::ByDiscoveryDate,
                 {"N-new", "E-new", "A-new", "A-now", "A-mid", "A-old", "N-old", "E-old"}},
        SortCase{
            "TiesKeepServiceOrder",
            {{"second-sent", 5, Expiry::Live}, {"first-sent", 5, Expiry::Live}, {"older", 9, Expiry::Live}},
            SortOrder::ByGroup,
            {"second-sent", "first-sent", "older"}},
        SortCase{
            "TiesKeepServiceOrderReversed",
            {{"older", 9, Expiry::Live}, {"first-sent", 5, Expiry::Live}, {"second-sent", 5, Expiry::Live}},
            SortOrder::ByGroup,
            {"first-sent", "second-sent", "older"}},
        // Equal discovery times across groups keep the group order under the date sort.
        SortCase{"ByDateTiesKeepGroupOrder",
                 {{"gone", 5, Expiry::Gone}, {"never", 5, Expiry::Never}, {"live", 5, Expiry::Live}},
                 SortOrder::ByDiscoveryDate,
                 {"live", "never", "gone"}},
        SortCase{"Empty", {}, SortOrder::ByGroup, {}}),
    [](const testing::TestParamInfo<SortCase>& p) { return std::string(p.param.name); });

struct NewCodeCase {
    const char* name;
    std::vector<CodeCase> sorted;
    // Kept as text, as in the saved record, so that a case can hold something that is no date.
    std::string recordedDate;
    std::string recordedCode;
    NewCodeVerdict expected;
};

class CheckForNewCodeTest : public testing::TestWithParam<NewCodeCase> {};

TEST_P(CheckForNewCodeTest, JudgesTheFirstCode) {
    const NewCodeCase& c = GetParam();
    EXPECT_EQ(CheckForNewCode(MakeCodes(c.sorted), c.recordedDate, c.recordedCode), c.expected);
}

// The first code below was discovered at 11:00:00 on 15/06/2022.
const std::vector<CodeCase> kNewest = {{"NEWEST", 1, Expiry::Live}, {"OLDER", 50, Expiry::Live}};

// NewCode takes both a strictly later discovery and a different text. NEWEST, at 11:00:00, beats a
// record of 10:59:59 under the name OLD, but not one of 11:00:00, nor one that already names
// NEWEST. A record date that is empty, impossible or without its time counts as no record, even
// beside a recorded code. An empty list gives NoCodes with or without a record.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckForNewCodeTest,
    testing::Values(
        NewCodeCase{"EmptyList", {}, "", "", NewCodeVerdict::NoCodes},
        NewCodeCase{"EmptyListWithRecord", {}, "01/01/2022 00:00:00", "X", NewCodeVerdict::NoCodes},
        NewCodeCase{"NothingRecorded", kNewest, "", "", NewCodeVerdict::FirstRecorded},
        NewCodeCase{"RecordNotADate", kNewest, "yesterday", "OLD", NewCodeVerdict::FirstRecorded},
        NewCodeCase{"RecordImpossibleDate", kNewest, "31/02/2022 10:00:00", "OLD",
                    NewCodeVerdict::FirstRecorded},
        NewCodeCase{"RecordShortForm", kNewest, "15/06/2022", "OLD", NewCodeVerdict::FirstRecorded},
        NewCodeCase{"NewerAndDifferent", kNewest, "15/06/2022 10:59:59", "OLD", NewCodeVerdict::NewCode},
        NewCodeCase{"NewerButSameCode", kNewest, "15/06/2022 10:59:59", "NEWEST", NewCodeVerdict::NoNewCode},
        NewCodeCase{"CodeComparedCaseSensitively", kNewest, "15/06/2022 10:59:59", "newest",
                    NewCodeVerdict::NewCode},
        NewCodeCase{"SameTimeDifferentCode", kNewest, "15/06/2022 11:00:00", "OLD",
                    NewCodeVerdict::NoNewCode},
        NewCodeCase{"RecordNewerThanAll", kNewest, "15/06/2022 11:30:00", "DELETED",
                    NewCodeVerdict::NoNewCode}),
    [](const testing::TestParamInfo<NewCodeCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kf
