/*
 * Chooses one status line for the shown list from its fetch time and two flags. A failed attempt
 * outranks the cached state, and both give a clock time, whereas a fresh list gives its age. Clock
 * times depend on the offset passed in; ages are plain differences and need none.
 */
#include "app/model/ListFreshness.h"

#include <fmt/format.h>

#include <ctime>

namespace kf {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::hours;
using std::chrono::minutes;

// "10:42" for a time today, "23/12 10:42" for another day (the app writes dates day first).
std::string ClockText(common::DateTime at, common::DateTime now, minutes utcOffset) {
    // The offset is added before the day is cut off, so "today" means the user's day: 23:30 UTC
    // with an offset of 60 minutes becomes 00:30 on the next date.
    const auto local = floor<minutes>(at) + utcOffset;
    const auto localNow = floor<minutes>(now) + utcOffset;
    const auto day = floor<days>(local);
    const std::chrono::hh_mm_ss<minutes> clock(local - day);
    const std::string time = fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count());
    if (day == floor<days>(localNow)) {
        return time;
    }
    const std::chrono::year_month_day date(std::chrono::sys_days(day.time_since_epoch()));
    return fmt::format("{:02}/{:02} {}", static_cast<unsigned>(date.day()),
                       static_cast<unsigned>(date.month()), time);
}

std::string AgeText(common::DateTime fetchedAt, common::DateTime now) {
    // Rounds down at every step, so 59 min 59 s reads "59 min ago" and 47 hours reads "1 day ago".
    // A fetch time later than `now` gives a negative age and falls into "just now".
    const auto age = floor<minutes>(now - fetchedAt);
    if (age < minutes(1)) {
        return "Updated just now";
    }
    if (age < hours(1)) {
        return fmt::format("Updated {} min ago", age.count());
    }
    if (age < days(1)) {
        return fmt::format("Updated {} h ago", floor<hours>(age).count());
    }
    const auto count = floor<days>(age).count();
    return fmt::format("Updated {} {} ago", count, count == 1 ? "day" : "days");
}

}  // namespace

std::string ListFreshnessText(const ListFreshness& freshness, common::DateTime now, minutes utcOffset) {
    // Tested first, so a cached list whose refresh failed is reported as offline, not as cached.
    if (freshness.lastAttemptFailed) {
        return freshness.fetchedAt ? "Offline: list from " + ClockText(*freshness.fetchedAt, now, utcOffset)
                                   : std::string("Offline: no list yet");
    }
    if (!freshness.fetchedAt) {
        return {};
    }
    if (freshness.fromCache) {
        return "Cached list from " + ClockText(*freshness.fetchedAt, now, utcOffset);
    }
    return AgeText(*freshness.fetchedAt, now);
}

minutes LocalUtcOffset(common::DateTime at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(floor<std::chrono::seconds>(at));
    std::tm local{};
    // When the time cannot be converted, the offset is zero and clock times appear in UTC.
    if (::localtime_r(&seconds, &local) == nullptr) {
        return minutes(0);
    }
    // tm_gmtoff counts seconds east of UTC, so 19800 becomes 330 minutes and zones to the west
    // come out negative.
    return floor<minutes>(std::chrono::seconds(local.tm_gmtoff));
}

}  // namespace kf
