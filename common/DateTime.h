#pragma once
// Calendar date-times as the code records, the save file and the code service use them: UTC
// wall-clock values with a resolution of 100 ns, from 0001-01-01 to 9999-12-31, and their text
// form "dd/MM/yyyy HH:mm:ss". Pure functions; safe on any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using TimeSpan = Ticks;
using DateTime = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// 0001-01-01 00:00:00, the value of an unset date.
DateTime MinDateTime();
// 9999-12-31 23:59:59.9999999, the expiry of a code that never expires.
DateTime MaxDateTime();
constexpr TimeSpan MaxTimeSpan() {
    return TimeSpan::max();
}

DateTime NowUtc();

// Exactly "dd/MM/yyyy HH:mm:ss" with two-digit fields and a four-digit year, a real calendar
// date and a time of day; anything else is nullopt.
std::optional<DateTime> ParseDateText(std::string_view text);

// Also the shorter forms "dd/MM/yyyy HH:mm" and "dd/MM/yyyy" (midnight), as an editor types them.
std::optional<DateTime> ParseDateTextAnyForm(std::string_view text);

// "dd/MM/yyyy HH:mm:ss", sub-second part dropped.
std::string FormatDateText(DateTime time);

// Removes every backslash: the service may escape the slashes of its date texts.
std::string StripBackslashes(std::string_view text);

}  // namespace common
