/*
 * Derives a code's status, countdown and display texts from its stored dates and its never-expires
 * flag. The overloads without a time read the UTC clock once and hand it to the ones taking `now`,
 * where the work is done. The flag wins over the stored expiry date in every result, so a leftover
 * date cannot make such a code expire.
 */
#include "ShiftCode.h"

#include <date/date.h>
#include <fmt/format.h>

#include <array>

namespace kf {
namespace {

// The device language of this build is English; the month names are the only localised part.
constexpr std::array<const char*, 12> kMonthAbbreviations{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CalendarParts {
    unsigned day;
    const char* month;
    int year;
    long hour;
    long minute;
};

// Flooring to whole days separates the date from the time of day. It rounds towards the past, so
// the time of day stays non-negative even for dates before 1970, such as the default year 1.
// 2021-03-05 17:00:42 gives 5, "Mar", 2021, 17 and 0; the seconds are dropped.
CalendarParts Split(common::DateTime time) {
    const auto day = date::floor<date::days>(time);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss hms{std::chrono::floor<std::chrono::minutes>(time - day)};
    // Months count from 1 but the table from 0: March is 3 and reads index 2.
    return {static_cast<unsigned>(ymd.day()), kMonthAbbreviations[static_cast<unsigned>(ymd.month()) - 1],
            static_cast<int>(ymd.year()), static_cast<long>(hms.hours().count()),
            static_cast<long>(hms.minutes().count())};
}

}  // namespace

common::DateTime ShiftCode::ExpiryDateTime() const {
    return neverExpires_ ? common::MaxDateTime() : expiryDateTime_;
}

bool ShiftCode::Expired() const {
    return Expired(common::NowUtc());
}

bool ShiftCode::Expired(common::DateTime now) const {
    // The comparison is strict, so a code is still valid at the exact instant of its expiry.
    return !neverExpires_ && ExpiryDateTime() < now;
}

std::string ShiftCode::CodeStatus() const {
    return CodeStatus(common::NowUtc());
}

std::string ShiftCode::CodeStatus(common::DateTime now) const {
    return Expired(now) ? "Expired" : "Valid";
}

common::TimeSpan ShiftCode::TimeRemainingDateTime() const {
    return TimeRemainingDateTime(common::NowUtc());
}

common::TimeSpan ShiftCode::TimeRemainingDateTime(common::DateTime now) const {
    // Both ends lie in 0001..9999, so the difference cannot overflow the tick count.
    return neverExpires_ ? common::MaxTimeSpan() : ExpiryDateTime() - now;
}

std::string ShiftCode::TimeRemainingString() const {
    return TimeRemainingString(common::NowUtc());
}

std::string ShiftCode::TimeRemainingString(common::DateTime now) const {
    if (neverExpires_) {
        return "No expiry";
    }
    // A code at its exact expiry instant passes this check and reads "0d 0h 0m 0s".
    if (Expired(now)) {
        return {};
    }
    const common::TimeSpan remaining = TimeRemainingDateTime(now);  // not negative here
    // With 36 hours and 5.7 seconds left, this takes 1 day and leaves 12:00:05.7, shown as "1d 12h
    // 0m 5s".
    const auto days = date::floor<date::days>(remaining);
    const date::hh_mm_ss hms{std::chrono::floor<std::chrono::seconds>(remaining - days)};
    return fmt::format("{}d {}h {}m {}s", days.count(), hms.hours().count(), hms.minutes().count(),
                       hms.seconds().count());
}

std::string ShiftCode::DiscoveryString() const {
    const CalendarParts parts = Split(discoveryDateTime_);
    return fmt::format("{:02} {} {:04}", parts.day, parts.month, parts.year);
}

std::string ShiftCode::ExpiryString() const {
    if (neverExpires_) {
        return "No expiry";
    }
    const CalendarParts parts = Split(ExpiryDateTime());
    return fmt::format("{:02} {} {:03} {:02}:{:02}", parts.day, parts.month, parts.year, parts.hour,
                       parts.minute);
}

common::ShiftCodeBody ShiftCode::Body() const {
    // The values are passed by position, so their order must follow that of ShiftCodeBody.
    return common::ShiftCodeBody{
        Code(),
        Reward(),
        Platform(),
        Game().value_or(""),
        common::FormatDateText(DiscoveryDateTime()),
        NeverExpires() ? std::string("never") : common::FormatDateText(ExpiryDateTime())};
}

}  // namespace kf
