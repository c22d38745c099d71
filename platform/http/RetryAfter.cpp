/*
 * Turns a Retry-After value into seconds to wait. Surrounding blanks are trimmed, then a value of
 * digits alone is read as a count and anything else is tried as a date.
 */
#include "platform/http/RetryAfter.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace platform {

std::optional<double> RetryAfterSeconds(std::string_view value, std::time_t now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    // "120" gives 120.0; "-5" or "1.5" is not all digits and goes to the date reader.
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long long seconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (error == std::errc::result_out_of_range) {
            return 1e12;  // longer than anyone waits; the caller caps it
        }
        if (error != std::errc{} || end != value.data() + value.size()) {
            return std::nullopt;
        }
        return static_cast<double>(seconds);
    }
    // libcurl's reader of the date forms HTTP allows (RFC 7231 IMF-fixdate and the obsolete ones).
    const std::string text(value);
    // Needs a terminated string, which a string_view does not promise, hence the copy.
    const std::time_t at = curl_getdate(text.c_str(), nullptr);
    if (at == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    // A date 30 seconds ahead of now gives 30.
    return std::max(0.0, std::difftime(at, now));
}

}  // namespace platform
