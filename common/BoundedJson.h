#pragma once
// Reads JSON text that comes from outside the program (files, replies) so that its shape cannot
// hurt the reader: nesting deeper than the caller allows is refused while parsing, before any
// tree is built, and values or parser messages quoted in error texts are cut short, since writing
// out a hostile value whole can cost as much as the value itself. Pure; any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Result.h"

namespace common {

// The longest piece of outside text an error message quotes, in bytes.
inline constexpr std::size_t kMaxQuotedBytes = 80;

// Parses `text` as one JSON value nested at most `maxDepth` arrays and objects deep (a flat
// object is depth 1). Deeper text, or text that is no JSON, is an error; its message is short.
// Instantiated for nlohmann::json and nlohmann::ordered_json.
template <typename BasicJson>
Result<BasicJson> ParseBoundedJson(std::string_view text, int maxDepth);

// `value` as JSON text for a message: a string or number cut to `maxBytes`, an array or object
// named by its size.
template <typename BasicJson>
std::string QuoteJsonValue(const BasicJson& value, std::size_t maxBytes = kMaxQuotedBytes);

// `text` cut to at most `maxBytes` bytes on a character boundary, with "..." when cut.
std::string CutShort(std::string_view text, std::size_t maxBytes = kMaxQuotedBytes);

}  // namespace common
