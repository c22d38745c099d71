#include "server/CodeRules.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>

#include "server/TextRules.h"

namespace server {
namespace {

Failure FieldFailure(std::string_view field, std::string_view rule) {
    return Failure{Problem::InvalidField, fmt::format("\"{}\" {}", field, rule)};
}

// Why `text` fails the field's rule: a character no stored text may hold, else the rule itself.
Failure Refusal(const common::CodeField& field, std::string_view text) {
    const bool freeText =
        field.rule == common::CodeFieldRule::CodeText || field.rule == common::CodeFieldRule::Length;
    if (freeText && !IsAcceptableText(text)) {
        return FieldFailure(field.json, "must not contain control characters");
    }
    return FieldFailure(field.json, common::FieldRuleText(field));
}

// A date text that met its rule: "now" (to the second) or one of the date forms.
common::DateTime ReadTime(std::string_view text, const UtcClock& clock) {
    if (text == "now") {
        return std::chrono::floor<std::chrono::seconds>(clock.Now());
    }
    return common::ParseDateTextAnyForm(text).value_or(common::DateTime{});
}

// The value a valid text stands for, in the member's type.
struct ReadValue {
    std::string_view text;
    const UtcClock& clock;

    void operator()(const common::CodeField&, std::optional<std::string>& member) const {
        member = std::string(text);
    }
    void operator()(const common::CodeField&, std::optional<common::DateTime>& member) const {
        member = ReadTime(text, clock);
    }
    // The empty inner optional means "never".
    void operator()(const common::CodeField&, std::optional<std::optional<common::DateTime>>& member) const {
        member = text == "never" ? std::optional<common::DateTime>{} : std::optional{ReadTime(text, clock)};
    }
};

}  // namespace

std::size_t CharacterCount(std::string_view utf8) {
    // A UTF-8 continuation byte has the form 10xxxxxx; other bytes start a character. For "é" (C3
    // A9), C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, which gives 1.
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Outcome<CodeChange> ValidateCodeChange(const common::ShiftCodeBody& body, const UtcClock& clock) {
    CodeChange change;
    std::optional<Failure> refused;
    ForEachCodeMember(
        [&](const common::CodeField& field, auto& member) {
            const std::optional<std::string>& text = body.*field.body;
            if (refused || !text) {
                return;
            }
            if (!common::IsValidFieldText(field, *text)) {
                refused = Refusal(field, *text);
                return;
            }
            ReadValue{*text, clock}(field, member);
        },
        change);
    if (refused) {
        return *refused;
    }
    if (change.Empty()) {
        return Problem::NoChanges;
    }
    return change;
}

Outcome<CodeFields> ValidateNewCode(const common::ShiftCodeBody& body, const UtcClock& clock) {
    for (const common::CodeField& field : common::kCodeFields) {
        if (!(body.*field.body).has_value()) {
            return FieldFailure(field.json, "is required");
        }
    }
    auto change = ValidateCodeChange(body, clock);
    if (!change.ok()) {
        return change.failure();
    }
    CodeFields fields;
    ForEachCodeMember([](const common::CodeField&, auto& member, const auto& changed) { member = *changed; },
                      fields, change.value());
    return fields;
}

}  // namespace server
