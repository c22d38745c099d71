#pragma once
// The one way the service reads JSON it did not write itself (request bodies, import files): the
// nesting depth is checked while parsing, before anything is built, so no input can exhaust the
// stack in the parser or in any later walk over the value. Every such document of this service
// is shallow (an object of strings, an array of those), so a small limit refuses nothing real.
// Pure functions.
#include <nlohmann/json.hpp>
#include <string_view>

#include "server/Problem.h"

namespace server {

// Arrays and objects may nest this deep (the outermost one counts as 1).
inline constexpr int kMaxJsonDepth = 16;

// The parsed value; MalformedJson with a short detail saying why (not JSON, or nested too
// deeply), which quotes at most a few bytes of the input.
Outcome<nlohmann::json> ParseJsonInput(std::string_view text);

}  // namespace server
