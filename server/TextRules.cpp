/*
 * Checks incoming text and rewrites text for the log, both by way of the UTF-8 code in common.
 * EscapeForLog eats its view from the front, one code point or one undecodable byte per round.
 */
#include "server/TextRules.h"

#include <fmt/format.h>

#include "common/Utf8Text.h"

namespace server {

bool IsAcceptableText(std::string_view utf8) {
    return common::AcceptableTextLength(utf8).has_value();
}

std::string EscapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto decoded = common::DecodeUtf8(text);
        if (!decoded) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        const char32_t c = decoded->codePoint;
        // The backslash is escaped as well, so client text cannot imitate an escape: a typed \x0A
        // comes out as \x5Cx0A, a real newline as \x0A.
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
        } else if (common::IsForbiddenInText(c)) {
            out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
            out.append(text.substr(0, decoded->length));
        }
        text.remove_prefix(decoded->length);
    }
    return out;
}

}  // namespace server
