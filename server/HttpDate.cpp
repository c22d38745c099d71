/*
 * Converts between time_t and the fixed GMT text of HTTP, both ways in UTC.
 */
#include "server/HttpDate.h"

#include <array>

namespace server {

std::string FormatHttpDate(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    std::array<char, 40> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text.data(), length);
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    // strptime alone would also take a one-digit day or extra spaces, so the length is checked
    // first.
    if (text.size() != 29) {
        return std::nullopt;
    }
    const std::string terminated(text);
    std::tm utc{};
    const char* end = strptime(terminated.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    // timegm reads the fields as UTC, where mktime would apply the local zone.
    return timegm(&utc);
}

}  // namespace server
