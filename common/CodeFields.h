#pragma once
// The one description of a code's fields: each field's JSON member and column of the codes table,
// how its value is held, and the rule its text must meet, in the order every list of them follows
// (the code list's members, the table's columns, the editor's rows). The service's rows, JSON and
// checks, both stores' SQL, the app's reader and the editor all read this table; a new field is a
// row here, a migration per store and the place that shows it. Plain data and pure functions.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/ShiftCodeBody.h"

namespace common {

enum class CodeFieldId : std::size_t { Code, Reward, Platform, Game, Discovery, Expiry };

// How a field's value is held beyond its text: the text itself, a time (seconds in the table), or a
// time that may be "never" (NULL in the table, null in the code list).
enum class CodeFieldValue { Text, Time, TimeOrNever };

// The rule a field's text meets. Characters are counted as Unicode code points; every rule refuses
// a text that is not UTF-8 or holds a control character or a bidirectional override.
enum class CodeFieldRule {
    CodeText,     // exactly `length` characters, `hyphens` of them hyphens
    Length,       // 1 to `length` characters
    KnownGame,    // one of kGames' names exactly
    Date,         // "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm" or "dd/MM/yyyy" naming a real date, or "now"
    DateOrNever,  // as Date, or "never"
};

struct CodeField {
    CodeFieldId id;
    std::string_view json;    // member of the code list's objects and of request bodies
    std::string_view column;  // column of the codes table
    CodeFieldValue value;
    CodeFieldRule rule;
    std::size_t length = 0;
    long hyphens = 0;
    std::optional<std::string> ShiftCodeBody::*body;
};

inline constexpr std::array<CodeField, 6> kCodeFields{{
    {CodeFieldId::Code, "code", "code", CodeFieldValue::Text, CodeFieldRule::CodeText, 29, 4,
     &ShiftCodeBody::code},
    {CodeFieldId::Reward, "reward", "reward", CodeFieldValue::Text, CodeFieldRule::Length, 40, 0,
     &ShiftCodeBody::reward},
    {CodeFieldId::Platform, "platform", "platform", CodeFieldValue::Text, CodeFieldRule::Length, 20, 0,
     &ShiftCodeBody::platform},
    {CodeFieldId::Game, "game", "game", CodeFieldValue::Text, CodeFieldRule::KnownGame, 0, 0,
     &ShiftCodeBody::game},
    {CodeFieldId::Discovery, "discovery", "discovery", CodeFieldValue::Time, CodeFieldRule::Date, 0, 0,
     &ShiftCodeBody::discovery},
    {CodeFieldId::Expiry, "expiry", "expiry", CodeFieldValue::TimeOrNever, CodeFieldRule::DateOrNever, 0, 0,
     &ShiftCodeBody::expiry},
}};

inline constexpr std::size_t kCodeFieldCount = kCodeFields.size();

// Each row sits at the place of its id, so a field's id indexes every list made from the table.
static_assert([] {
    for (std::size_t i = 0; i < kCodeFieldCount; ++i) {
        if (static_cast<std::size_t>(kCodeFields[i].id) != i) {
            return false;
        }
    }
    return true;
}());

constexpr const CodeField& FieldOf(CodeFieldId id) {
    return kCodeFields[static_cast<std::size_t>(id)];
}

// Whether `text` meets the field's rule.
bool IsValidFieldText(const CodeField& field, std::string_view text);

// What the rule asks, as the service words a refusal after the member's name: "must be 1 to 40
// characters".
std::string FieldRuleText(const CodeField& field);

// The codes table's columns in table order, "code, reward, ...", for select and insert lists.
std::string CodeColumnList();
// The placeholders of those columns, numbered from `first` with `mark` before each ("?1, ?2, ..."
// or "$1, $2, ...").
std::string CodeParameterList(char mark, int first = 1);
// The assignments of an UPDATE, "code = ?1, reward = ?2, ...", numbered as CodeParameterList.
std::string CodeAssignmentList(char mark, int first = 1);

}  // namespace common
