#pragma once
// The texts and colour positions of the list's rows that depend only on a code or the saved
// switches, as pure functions so the rows stay thin. Any thread.
#include <optional>
#include <string>
#include <string_view>

#include "common/DateTime.h"

namespace kf {

// A row's game label: "Game: BL3" for the four games with a short name, "Game: " and the name for
// any other, nullopt for none (or an empty one), in which case the row keeps its template's text.
std::optional<std::string> GameLabel(const std::optional<std::string>& game);

// The placeholder row's text for the saved states of the show-used and show-expired switches.
std::string_view PlaceholderText(bool showUsedSwitch, bool showExpiredSwitch);

// Where the code colour sits on the row's gradient: the time left in days, so anything of a day
// or more (and a code that never expires) is 1 or beyond, an expired code below 0.
float GradientPosition(common::TimeSpan remaining);

}  // namespace kf
