#include "CodeFieldRules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "common/DateTime.h"

namespace kf {
namespace {

constexpr std::size_t kCodeLength = 29;
constexpr long kCodeHyphens = 4;
constexpr std::size_t kMaxReward = 40;
constexpr std::size_t kMaxPlatform = 20;
constexpr std::array<std::string_view, 4> kGames{"Borderlands 1", "Borderlands 2", "Borderlands 3",
                                                 "Borderlands: The Pre-Sequel"};

bool IsForbidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The number of code points, or nothing for bytes that are not UTF-8 (overlong forms and
// surrogates included) or a forbidden character.
std::optional<std::size_t> AcceptableLength(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text[0]);
        std::size_t length = 1;
        char32_t value = lead;
        char32_t smallest = 0;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                length = 2, value = lead & 0x1F, smallest = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                length = 3, value = lead & 0x0F, smallest = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                length = 4, value = lead & 0x07, smallest = 0x10000;
            } else {
                return std::nullopt;
            }
            if (text.size() < length) {
                return std::nullopt;
            }
            for (std::size_t i = 1; i < length; ++i) {
                const auto next = static_cast<unsigned char>(text[i]);
                if ((next & 0xC0) != 0x80) {
                    return std::nullopt;
                }
                value = (value << 6) | (next & 0x3F);
            }
            if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                return std::nullopt;
            }
        }
        if (IsForbidden(value)) {
            return std::nullopt;
        }
        text.remove_prefix(length);
        ++count;
    }
    return count;
}

bool LengthWithin(std::string_view text, std::size_t most) {
    const auto length = AcceptableLength(text);
    return length && *length >= 1 && *length <= most;
}

}  // namespace

bool IsValidCodeText(std::string_view text) {
    return AcceptableLength(text) == kCodeLength && std::count(text.begin(), text.end(), '-') == kCodeHyphens;
}

bool IsValidRewardText(std::string_view text) {
    return LengthWithin(text, kMaxReward);
}

bool IsValidPlatformText(std::string_view text) {
    return LengthWithin(text, kMaxPlatform);
}

bool IsValidGameText(std::string_view text) {
    return std::find(kGames.begin(), kGames.end(), text) != kGames.end();
}

bool IsValidDiscoveryText(std::string_view text) {
    return text == "now" || ParseDateTextAnyForm(text).has_value();
}

bool IsValidExpiryText(std::string_view text) {
    return text == "never" || IsValidDiscoveryText(text);
}

}  // namespace kf
