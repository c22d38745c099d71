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
Failure Refusal(const kf::CodeField& field, std::string_view text) {
    const bool freeText =
        field.rule == kf::CodeFieldRule::CodeText || field.rule == kf::CodeFieldRule::Length;
    if (freeText && !IsAcceptableText(text)) {
        return FieldFailure(field.json, "must not contain control characters");
    }
    return FieldFailure(field.json, kf::FieldRuleText(field));
}

// A date text that met its rule: "now" (to the second) or one of the date forms.
kf::DateTime ReadTime(std::string_view text, const Clock& clock) {
    if (text == "now") {
        return std::chrono::floor<std::chrono::seconds>(clock.Now());
    }
    return kf::ParseDateTextAnyForm(text).value_or(kf::DateTime{});
}

// The value a valid text stands for, in the member's type.
struct ReadValue {
    std::string_view text;
    const Clock& clock;

    void operator()(const kf::CodeField&, std::optional<std::string>& member) const {
        member = std::string(text);
    }
    void operator()(const kf::CodeField&, std::optional<kf::DateTime>& member) const {
        member = ReadTime(text, clock);
    }
    // The empty inner optional means "never".
    void operator()(const kf::CodeField&, std::optional<std::optional<kf::DateTime>>& member) const {
        member = text == "never" ? std::optional<kf::DateTime>{} : std::optional{ReadTime(text, clock)};
    }
};

}  // namespace

std::size_t CharacterCount(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Outcome<CodeChange> ValidateCodeChange(const kf::ShiftCodeBody& body, const Clock& clock) {
    CodeChange change;
    std::optional<Failure> refused;
    ForEachCodeMember(
        [&](const kf::CodeField& field, auto& member) {
            const std::optional<std::string>& text = body.*field.body;
            if (refused || !text) {
                return;
            }
            if (!kf::IsValidFieldText(field, *text)) {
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

Outcome<CodeFields> ValidateNewCode(const kf::ShiftCodeBody& body, const Clock& clock) {
    for (const kf::CodeField& field : kf::kCodeFields) {
        if (!(body.*field.body).has_value()) {
            return FieldFailure(field.json, "is required");
        }
    }
    auto change = ValidateCodeChange(body, clock);
    if (!change.ok()) {
        return change.failure();
    }
    CodeFields fields;
    ForEachCodeMember([](const kf::CodeField&, auto& member, const auto& changed) { member = *changed; },
                      fields, change.value());
    return fields;
}

}  // namespace server
