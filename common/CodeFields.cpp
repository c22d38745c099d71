#include "common/CodeFields.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/DateTime.h"
#include "common/Games.h"
#include "common/Utf8Text.h"

namespace common {
namespace {

constexpr std::string_view kDateForms = R"("dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy")";

bool IsDateText(std::string_view text) {
    return text == "now" || ParseDateTextAnyForm(text).has_value();
}

}  // namespace

bool IsValidFieldText(const CodeField& field, std::string_view text) {
    switch (field.rule) {
        case CodeFieldRule::CodeText:
            return AcceptableTextLength(text) == field.length &&
                   std::count(text.begin(), text.end(), '-') == field.hyphens;
        case CodeFieldRule::Length: {
            const auto length = AcceptableTextLength(text);
            return length && *length >= 1 && *length <= field.length;
        }
        case CodeFieldRule::KnownGame:
            return IsKnownGame(text);
        case CodeFieldRule::Date:
            return IsDateText(text);
        case CodeFieldRule::DateOrNever:
            return text == "never" || IsDateText(text);
    }
    return false;
}

std::string FieldRuleText(const CodeField& field) {
    switch (field.rule) {
        case CodeFieldRule::CodeText:
            return fmt::format("must be {} characters with {} hyphens, like XXXXX-XXXXX-XXXXX-XXXXX-XXXXX",
                               field.length, field.hyphens);
        case CodeFieldRule::Length:
            return fmt::format("must be 1 to {} characters", field.length);
        case CodeFieldRule::KnownGame: {
            std::string names;
            for (const Game& game : kGames) {
                names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", game.name);
            }
            return "must be one of " + names;
        }
        case CodeFieldRule::Date:
            return fmt::format(R"(must be {} or "now")", kDateForms);
        case CodeFieldRule::DateOrNever:
            return fmt::format(R"(must be {}, "now" or "never")", kDateForms);
    }
    return {};
}

std::string CodeColumnList() {
    std::string list;
    for (const CodeField& field : kCodeFields) {
        list += fmt::format("{}{}", list.empty() ? "" : ", ", field.column);
    }
    return list;
}

std::string CodeParameterList(char mark, int first) {
    std::string list;
    for (std::size_t i = 0; i < kCodeFieldCount; ++i) {
        list += fmt::format("{}{}{}", i == 0 ? "" : ", ", mark, first + static_cast<int>(i));
    }
    return list;
}

std::string CodeAssignmentList(char mark, int first) {
    std::string list;
    for (std::size_t i = 0; i < kCodeFieldCount; ++i) {
        list += fmt::format("{}{} = {}{}", i == 0 ? "" : ", ", kCodeFields[i].column, mark,
                            first + static_cast<int>(i));
    }
    return list;
}

}  // namespace common
