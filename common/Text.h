#pragma once
// Small text helpers every layer shares. Pure; any thread.
#include <string_view>

namespace common {

// `text` without the leading and trailing characters found in `blanks` (by default the C
// locale's white space).
constexpr std::string_view Trim(std::string_view text, std::string_view blanks = " \t\n\v\f\r") {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace common
