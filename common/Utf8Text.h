#pragma once
// What may appear in a text that the code service stores (user names, code members), the same for
// the service and the app's editor: valid UTF-8 with no control character (C0, DEL, C1) and no
// bidirectional override or isolate (U+202A-U+202E, U+2066-U+2069), which would let a stored text
// hide or reorder what a reader sees, cut a name short in a C string, or forge log lines. Pure
// functions.
#include <cstddef>
#include <optional>
#include <string_view>

namespace common {

struct DecodedCodePoint {
    char32_t codePoint = 0;
    std::size_t length = 0;  // bytes
};

// The code point at the start of `text`, or nothing when the bytes there are not UTF-8 (overlong
// forms, surrogates and values past U+10FFFF included). `text` must not be empty.
std::optional<DecodedCodePoint> DecodeUtf8(std::string_view text);

// A control character or a bidirectional override or isolate.
bool IsForbiddenInText(char32_t codePoint);

// The number of code points of an acceptable text; nothing for invalid UTF-8 or a forbidden
// character.
std::optional<std::size_t> AcceptableTextLength(std::string_view utf8);

}  // namespace common
