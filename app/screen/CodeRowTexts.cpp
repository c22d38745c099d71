#include "app/screen/CodeRowTexts.h"

#include <array>
#include <utility>

namespace kf {

std::optional<std::string> GameLabel(const std::optional<std::string>& game) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kLabels{{
        {"Borderlands 1", "Game: BL1"},
        {"Borderlands 2", "Game: BL2"},
        {"Borderlands 3", "Game: BL3"},
        {"Borderlands: The Pre-Sequel", "Game: BLTPS"},
    }};
    if (!game || game->empty()) {
        return std::nullopt;
    }
    for (const auto& [name, label] : kLabels) {
        if (*game == name) {
            return std::string(label);
        }
    }
    return "Game: " + *game;
}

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

float GradientPosition(TimeSpan remaining) {
    using Days = std::chrono::duration<double, std::ratio<86400>>;
    return static_cast<float>(std::chrono::duration_cast<Days>(remaining).count());
}

}  // namespace kf
