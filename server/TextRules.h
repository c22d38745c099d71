#pragma once
// What may appear in a text the service takes in (user names, code members): valid UTF-8 with no
// control character (C0, DEL, C1) and no bidirectional override or isolate (U+202A-U+202E,
// U+2066-U+2069), which would let a stored text hide or reorder what a reader sees, cut a name
// short in a C string, or forge log lines. And how client text is written into a log line.
// Pure functions.
#include <cstddef>
#include <string>
#include <string_view>

namespace server {

// The longest account name, in bytes, that an account can have.
inline constexpr std::size_t kMaxAccountNameBytes = 64;

// False for invalid UTF-8 or any of the characters above.
bool IsAcceptableText(std::string_view utf8);

// `text` made safe for one log line: control bytes, the forbidden characters above, quotes,
// backslashes and bytes that are not UTF-8 become \xHH or \uHHHH escapes; the rest is kept.
std::string EscapeForLog(std::string_view text);

}  // namespace server
