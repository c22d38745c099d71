#pragma once
// The code of a rich-text link id: the 32-bit hash the link handler logs when its debug switch is
// on. Pure function; safe on any thread.
#include <cstdint>
#include <string_view>

namespace kf {

// Starts from 0 and, for each UTF-16 unit of the id, multiplies by 33 and then xors the unit in,
// wrapping at 32 bits. The id is UTF-8; invalid bytes count as one unit each.
std::int32_t LinkHashCode(std::string_view id);

}  // namespace kf
