#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT", the IMF-fixdate form) for Date, Last-Modified and
// If-Modified-Since. Pure functions; any thread.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace server {

std::string FormatHttpDate(std::time_t time);

// The IMF-fixdate form only, which every current client sends; anything else is nullopt, and a
// conditional request with it is answered as an unconditional one.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace server
