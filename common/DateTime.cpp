#include "DateTime.h"

#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>

namespace common {
namespace {

// Reads `count` ASCII digits at `pos`; -1 when any of them is not a digit.
int Digits(std::string_view text, std::size_t pos, std::size_t count) {
    // The caller must have checked the length, since nothing here stops `pos + count` from running
    // past the text.
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<DateTime> Compose(int day, int month, int year, int hour, int minute, int second) {
    if (day < 0 || month < 0 || year < 1 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // The casts to unsigned rely on the negative check above. Day 0 or month 0 gets this far and
    // is refused by ok(), as is 31/02; 29/02 passes in leap years.
    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    using namespace std::chrono;
    return DateTime{date::sys_days{ymd}} + hours{hour} + minutes{minute} + seconds{second};
}

bool HasDateShape(std::string_view text) {
    return text.size() >= 10 && text[2] == '/' && text[5] == '/';
}

}  // namespace

DateTime MinDateTime() {
    return DateTime{date::sys_days{date::year{1} / 1 / 1}};
}

DateTime MaxDateTime() {
    using namespace std::chrono;
    return DateTime{date::sys_days{date::year{9999} / 12 / 31}} + hours{23} + minutes{59} + seconds{59} +
           Ticks{9'999'999};
}

DateTime NowUtc() {
    return std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now());
}

std::optional<DateTime> ParseDateText(std::string_view text) {
    if (text.size() != 19 || !HasDateShape(text) || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    return Compose(Digits(text, 0, 2), Digits(text, 3, 2), Digits(text, 6, 4), Digits(text, 11, 2),
                   Digits(text, 14, 2), Digits(text, 17, 2));
}

std::optional<DateTime> ParseDateTextAnyForm(std::string_view text) {
    if (text.size() == 19) {
        return ParseDateText(text);
    }
    if (!HasDateShape(text)) {
        return std::nullopt;
    }
    // HasDateShape guarantees the ten characters read here; the time fields wait until the length
    // is known to be 16.
    const int day = Digits(text, 0, 2), month = Digits(text, 3, 2), year = Digits(text, 6, 4);
    if (text.size() == 10) {
        return Compose(day, month, year, 0, 0, 0);
    }
    if (text.size() == 16 && text[10] == ' ' && text[13] == ':') {
        return Compose(day, month, year, Digits(text, 11, 2), Digits(text, 14, 2), 0);
    }
    return std::nullopt;
}

std::string FormatDateText(DateTime time) {
    // Floor rounds towards the past, also before 1970, so the time of day is not negative: one
    // second before the epoch gives 31/12/1969 and 23:59:59.
    const auto day = date::floor<date::days>(time);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss hms{std::chrono::floor<std::chrono::seconds>(time - day)};
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", static_cast<unsigned>(ymd.day()),
                       static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

std::string StripBackslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '\\'; });
    return out;
}

}  // namespace common
