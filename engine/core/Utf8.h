#pragma once
// Stepping through UTF-8 text by code point, so that editing and line breaking never split a
// character. Offsets are byte offsets; a stray continuation byte counts as a character of its own.
#include <cstddef>
#include <string_view>

namespace engine::utf8 {

// Bytes of the character that starts with `lead` (1 for a stray or invalid byte).
std::size_t SequenceLength(unsigned char lead);
// The offset of the next character boundary after `offset` (the size at the end).
std::size_t Next(std::string_view text, std::size_t offset);
// The offset of the character boundary before `offset` (0 at the start).
std::size_t Previous(std::string_view text, std::size_t offset);
std::size_t CodePointCount(std::string_view text);
// The longest prefix of `text` with at most `count` characters.
std::string_view Prefix(std::string_view text, std::size_t count);

}  // namespace engine::utf8
