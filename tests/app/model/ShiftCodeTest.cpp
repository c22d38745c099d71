/*
 * Checks a single code record: its placeholder defaults, whether it has expired, and the texts
 * shown for its dates and remaining time. Most tests pass a fixed present time so that results are
 * exact, while the calls without one read the clock and are checked only with dates far in the
 * past or future. A code marked as never expiring overrides its stored expiry in every reading,
 * yet the stored value is kept.
 */
#include "app/model/ShiftCode.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include <array>

namespace kf {
namespace {

using namespace std::chrono_literals;

// A text that cannot be parsed is reported as a test failure, and the fallback lets the test go on
// without reading an empty optional.
common::DateTime At(const char* text) {
    const auto time = common::ParseDateText(text);
    EXPECT_TRUE(time) << text;
    return time.value_or(common::MinDateTime());
}

// Leaves everything but the expiry at its default, so the result depends on that time alone.
ShiftCode ExpiringAt(common::DateTime expiry) {
    ShiftCode code;
    code.SetExpiryDateTime(expiry);
    return code;
}

TEST(ShiftCodeTest, DefaultRecordIsAnExpiredPlaceholder) {
    const ShiftCode code;
    const common::DateTime now = At("15/06/2024 12:00:00");
    EXPECT_EQ(code.Code(), "xxxxx-xxxxx-xxxxx-xxxxx-xxxxx");
    EXPECT_EQ(code.Reward(), "UNDEFINED REWARD");
    EXPECT_EQ(code.Platform(), "UNDEFINED PLATFORM");
    EXPECT_FALSE(code.ID());
    EXPECT_FALSE(code.Game());
    EXPECT_FALSE(code.NeverExpires());
    EXPECT_EQ(code.DiscoveryDateTime(), common::MinDateTime());
    EXPECT_EQ(code.ExpiryDateTime(), common::MinDateTime());
    EXPECT_TRUE(code.Expired(now));
    EXPECT_TRUE(code.Expired());
    EXPECT_EQ(code.CodeStatus(now), "Expired");
    EXPECT_EQ(code.TimeRemainingString(now), "");
    // The span is negative for a past expiry and is not clamped to zero; only the text form
    // becomes empty.
    EXPECT_EQ(code.TimeRemainingDateTime(now), common::MinDateTime() - now);
    EXPECT_LT(code.TimeRemainingDateTime(), common::TimeSpan::zero());
}

TEST(ShiftCodeTest, NeverExpiringCodeIgnoresItsStoredExpiry) {
    const common::DateTime now = At("15/06/2024 12:00:00");
    const common::DateTime stored = At("01/01/2020 00:00:00");
    ShiftCode code = ExpiringAt(stored);
    code.SetNeverExpires(true);
    EXPECT_FALSE(code.Expired(now));
    EXPECT_EQ(code.CodeStatus(now), "Valid");
    EXPECT_EQ(code.ExpiryString(), "No expiry");
    EXPECT_EQ(code.TimeRemainingString(now), "No expiry");
    // The largest span and, below, the latest date stand for no limit, so comparisons by time
    // still work for such a code.
    EXPECT_EQ(code.TimeRemainingDateTime(now), common::MaxTimeSpan());
    EXPECT_EQ(code.ExpiryDateTime(), common::MaxDateTime());

    // The setter stores through whatever NeverExpires says; the value shows once it is cleared.
    code.SetExpiryDateTime(At("02/02/2030 10:00:00"));
    EXPECT_EQ(code.ExpiryDateTime(), common::MaxDateTime());
    code.SetNeverExpires(false);
    EXPECT_EQ(code.ExpiryDateTime(), At("02/02/2030 10:00:00"));
}

struct RemainingCase {
    // Offset of the expiry from the present; negative values lie in the past.
    common::TimeSpan fromNow;
    const char* text;
    bool expired;
};

TEST(ShiftCodeTest, RemainingTimeTextCutsWholeUnits) {
    const common::DateTime now = At("15/06/2024 12:00:00");
    // Parts of a second are dropped, so one tick short of 1 s reads 0s, and 36 h 5 s reads 1d 12h
    // 0m 5s. Days are the largest unit and do not turn into years. An expiry equal to the present
    // is still valid; one tick earlier is expired.
    const std::array<RemainingCase, 15> cases{{
        {0s, "0d 0h 0m 0s", false},
        {common::Ticks{1}, "0d 0h 0m 0s", false},
        {1s - common::Ticks{1}, "0d 0h 0m 0s", false},
        {1s, "0d 0h 0m 1s", false},
        {59s, "0d 0h 0m 59s", false},
        {60s, "0d 0h 1m 0s", false},
        {4h + 7min + 9s, "0d 4h 7m 9s", false},
        {23h + 59min + 59s, "0d 23h 59m 59s", false},
        {24h, "1d 0h 0m 0s", false},
        {36h + 5s, "1d 12h 0m 5s", false},
        {date::days{365}, "365d 0h 0m 0s", false},
        {date::days{1000} + 3h + 2min + 1s, "1000d 3h 2m 1s", false},
        {-common::Ticks{1}, "", true},
        {-1s, "", true},
        {-date::days{400}, "", true},
    }};
    for (const auto& c : cases) {
        const ShiftCode code = ExpiringAt(now + c.fromNow);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(code.TimeRemainingString(now), c.text);
        EXPECT_EQ(code.Expired(now), c.expired);
        EXPECT_EQ(code.CodeStatus(now), c.expired ? "Expired" : "Valid");
        // The span itself keeps the exact difference, including the ticks that the text drops.
        EXPECT_EQ(code.TimeRemainingDateTime(now), c.fromNow);
    }
}

TEST(ShiftCodeTest, PlainReadingsUseThePresentTime) {
    const ShiftCode past = ExpiringAt(At("01/01/2001 00:00:00"));
    EXPECT_TRUE(past.Expired());
    EXPECT_EQ(past.TimeRemainingString(), "");
    const ShiftCode future = ExpiringAt(At("31/12/9998 00:00:00"));
    EXPECT_FALSE(future.Expired());
    EXPECT_EQ(future.CodeStatus(), "Valid");
    // The exact count changes with the clock, so only the presence of a day part is checked.
    EXPECT_NE(future.TimeRemainingString().find("d "), std::string::npos);
    EXPECT_GT(future.TimeRemainingDateTime(), date::days{365 * 7000});
}

struct DisplayCase {
    const char* time;
    const char* discovery;
    const char* expiry;
};

TEST(ShiftCodeTest, DateTextsShowDayMonthNameAndYear) {
    // The two texts pad the year differently: discovery uses four digits and expiry at least
    // three, so year 1 reads 0001 and 001, and year 987 reads 0987 and 987. Seconds are cut from
    // the expiry, so 08:05:59 shows 08:05.
    const std::array<DisplayCase, 6> cases{{
        {"05/03/2021 17:00:09", "05 Mar 2021", "05 Mar 2021 17:00"},
        {"09/11/1999 08:05:59", "09 Nov 1999", "09 Nov 1999 08:05"},
        {"29/02/2024 00:00:00", "29 Feb 2024", "29 Feb 2024 00:00"},
        {"31/12/9999 23:59:59", "31 Dec 9999", "31 Dec 9999 23:59"},
        {"01/01/0001 00:00:00", "01 Jan 0001", "01 Jan 001 00:00"},
        {"15/07/0987 13:45:00", "15 Jul 0987", "15 Jul 987 13:45"},
    }};
    for (const auto& c : cases) {
        ShiftCode code;
        code.SetDiscoveryDateTime(At(c.time));
        code.SetExpiryDateTime(At(c.time));
        EXPECT_EQ(code.DiscoveryString(), c.discovery);
        EXPECT_EQ(code.ExpiryString(), c.expiry);
    }
}

TEST(ShiftCodeTest, EveryMonthHasItsAbbreviation) {
    const std::array<const char*, 12> names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (unsigned month = 1; month <= 12; ++month) {
        ShiftCode code;
        // Built from calendar parts and not from text, so the parser plays no part in the month
        // being checked.
        code.SetDiscoveryDateTime(
            common::DateTime{date::sys_days{date::year{2022} / date::month{month} / 10}});
        // Months count from 1 and the array from 0, hence the minus one.
        EXPECT_EQ(code.DiscoveryString(), std::string("10 ") + names[month - 1] + " 2022");
    }
}

}  // namespace
}  // namespace kf
