/*
 * Hashes a link id in two passes: the text is first expanded to UTF-16 units, then the units are
 * folded into one running value.
 */
#include "LinkHash.h"

#include <vector>

namespace kf {
namespace {

// UTF-8 to UTF-16 code units; a malformed sequence yields its lead byte as one unit so that every
// id, even a broken one, has a code.
std::vector<std::uint16_t> Utf16Units(std::string_view text) {
    std::vector<std::uint16_t> units;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t point = lead;
        // The ranges leave out 0xC0, 0xC1 and 0xF5 upwards; such a lead keeps length 1 and fails
        // the ASCII test below.
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07u;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0Fu;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1Fu;
        }
        // The length test runs first so that the loop cannot read past the end of the text.
        bool valid = length == 1 ? lead < 0x80 : i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            point = (point << 6) | (next & 0x3Fu);
        }
        if (!valid) {
            // Only the lead is skipped, so the bytes after it are decoded afresh: 0xE2 followed by
            // "A" gives 0xE2, then 0x41.
            units.push_back(lead);
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            // A surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
            point -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (point >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (point & 0x3FFu)));
        } else {
            units.push_back(static_cast<std::uint16_t>(point));
        }
        i += length;
    }
    return units;
}

}  // namespace

std::int32_t LinkHashCode(std::string_view id) {
    std::uint32_t hash = 0;
    for (const std::uint16_t unit : Utf16Units(id)) {
        // Unsigned arithmetic makes the wrap well defined. "ab" gives 97, then 97 * 33 = 3201, xor
        // 98 = 3299.
        hash = (hash * 33u) ^ unit;
    }
    return static_cast<std::int32_t>(hash);
}

}  // namespace kf
