#pragma once
// Prints what is on the screen as an indented tree of element kinds and texts, one element per
// line: `Button "OK"`, `Label "Welcome!"`, `Toggle "Show used" on`, `InputField "" placeholder
// "Code"`, `Dropdown "All"`, `ScrollView`. Only active, unclipped objects with a widget or a
// non-empty label appear; a widget's caption label is folded into its own line; a child is indented
// under the nearest printed ancestor. The output depends only on the scene, so scripts can compare
// it. Main thread only.
#include <ostream>
#include <string>
#include <string_view>

namespace engine {

class Scene;

void DumpScreen(Scene& scene, std::ostream& out);

// The text in double quotes with backslash, quote, newline and tab escaped.
std::string QuoteText(std::string_view text);

}  // namespace engine
