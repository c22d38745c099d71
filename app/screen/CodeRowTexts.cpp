/*
 * Turns a code's game, the two saved switch states and a remaining time into what a list row
 * shows, keeping no state between calls.
 */
#include "app/screen/CodeRowTexts.h"

#include "common/Games.h"

namespace kf {

std::optional<std::string> GameLabel(const std::optional<std::string>& game) {
    if (!game || game->empty()) {
        return std::nullopt;
    }
    if (const common::Game* known = common::FindGame(*game)) {
        return "Game: " + std::string(known->shortName);
    }
    return "Game: " + *game;
}

// The used switch is tested first: while it is on, the expired switch makes no difference to the
// text.
std::string_view PlaceholderText(bool showUsedSwitch, bool showExpiredSwitch) {
    if (showUsedSwitch) {
        return "No new shift codes! New codes will appear here.\n(Ensure you are connected to the internet.)";
    }
    if (showExpiredSwitch) {
        return "No new shift codes! New codes will appear here.\n(Codes marked 'used' aren't being shown.)";
    }
    return "No new shift codes! New codes will appear here.\n(Codes marked 'used' or 'expired' aren't being "
           "shown.)\n";
}

// Keeps the fraction of a day: 12 hours left give 0.5, 36 hours 1.5.
float GradientPosition(common::TimeSpan remaining) {
    using Days = std::chrono::duration<double, std::ratio<86400>>;
    return static_cast<float>(std::chrono::duration_cast<Days>(remaining).count());
}

}  // namespace kf
