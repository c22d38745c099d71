/*
 * Each check is a yes-or-no answer on one text and keeps no state; the length rules go through
 * AcceptableTextLength, which gives no length for a text it refuses.
 */
#include "CodeFieldRules.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "common/DateTime.h"
#include "common/Utf8Text.h"

namespace kf {
namespace {

constexpr std::size_t kCodeLength = 29;
constexpr long kCodeHyphens = 4;
constexpr std::size_t kMaxReward = 40;
constexpr std::size_t kMaxPlatform = 20;
constexpr std::array<std::string_view, 4> kGames{"Borderlands 1", "Borderlands 2", "Borderlands 3",
                                                 "Borderlands: The Pre-Sequel"};

bool LengthWithin(std::string_view text, std::size_t most) {
    // Empty text fails here, because the length must be at least 1.
    const auto length = AcceptableTextLength(text);
    return length && *length >= 1 && *length <= most;
}

}  // namespace

bool IsValidCodeText(std::string_view text) {
    // A refused text has no length and so never equals 29. Counting hyphens by byte is exact,
    // since no multi-byte UTF-8 character contains that byte; their positions are not checked.
    return AcceptableTextLength(text) == kCodeLength &&
           std::count(text.begin(), text.end(), '-') == kCodeHyphens;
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
