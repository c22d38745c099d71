#pragma once
// The one way the service reads JSON it did not write itself (request bodies, import files): the
// nesting depth is checked before anything is built, so no input can exhaust the stack in the
// parser or in any later walk over the value. Every such document of this service is shallow (an
// object of strings, an array of those), so a small limit refuses nothing real. Pure functions.
#include <nlohmann/json.hpp>
#include <string_view>

#include "server/Problem.h"

namespace server {

// Arrays and objects may nest this deep (the outermost one counts as 1).
inline constexpr int kMaxJsonDepth = 16;

// The parsed value; MalformedJson with a detail saying why (not JSON, or nested too deeply). The
// detail never quotes the input.
Outcome<nlohmann::json> ParseJsonInput(std::string_view text);

// How deeply arrays and objects nest in `text`, counting only brackets outside strings; stops
// counting once `stopAbove` is passed. Malformed text gets some answer; the parser refuses it later.
int JsonNestingDepth(std::string_view text, int stopAbove);

}  // namespace server
