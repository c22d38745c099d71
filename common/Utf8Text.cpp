#include "common/Utf8Text.h"

namespace common {

std::optional<DecodedCodePoint> DecodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return DecodedCodePoint{lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The least value that needs this many bytes. The bytes C0 AF decode to 0x2F, below 0x80, and
    // are therefore refused as overlong.
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // Must come before the loop, which reads `length` bytes unchecked.
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return DecodedCodePoint{value, length};
}

bool IsForbiddenInText(char32_t c) {
    // The first range includes tab and line breaks, so acceptable text is a single line.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::optional<std::size_t> AcceptableTextLength(std::string_view utf8) {
    std::size_t count = 0;
    while (!utf8.empty()) {
        const auto decoded = DecodeUtf8(utf8);
        if (!decoded || IsForbiddenInText(decoded->codePoint)) {
            return std::nullopt;
        }
        utf8.remove_prefix(decoded->length);
        ++count;
    }
    return count;
}

}  // namespace common
