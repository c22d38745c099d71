#pragma once
// Reads the Retry-After header of an HTTP reply: either a number of seconds or an HTTP date.
// Pure function; any thread.
#include <ctime>
#include <optional>
#include <string_view>

namespace platform {

// Seconds to wait from `now`: the delta-seconds form as given, the date form as the time left until
// it (0 when it has passed); nullopt for a value of neither form.
std::optional<double> RetryAfterSeconds(std::string_view value, std::time_t now);

}  // namespace platform
