#pragma once
// The games a code may be for, once for the whole tree: the name a code carries exactly (the
// service refuses any other) and the short name the code list shows. Plain data.
#include <algorithm>
#include <array>
#include <string_view>

namespace common {

struct Game {
    std::string_view name;       // "Borderlands 3"
    std::string_view shortName;  // "BL3"
};

inline constexpr std::array<Game, 4> kGames{{
    {"Borderlands 1", "BL1"},
    {"Borderlands 2", "BL2"},
    {"Borderlands 3", "BL3"},
    {"Borderlands: The Pre-Sequel", "BLTPS"},
}};

// The game named exactly `name`, or null.
constexpr const Game* FindGame(std::string_view name) {
    const auto* found =
        std::find_if(kGames.begin(), kGames.end(), [&](const Game& g) { return g.name == name; });
    return found == kGames.end() ? nullptr : found;
}

constexpr bool IsKnownGame(std::string_view name) {
    return FindGame(name) != nullptr;
}

}  // namespace common
