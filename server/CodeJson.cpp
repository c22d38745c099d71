/*
 * Turns code records into JSON and back. Going out, CodeObject and CodeBody share one member
 * writer and differ in the leading id and in how a missing expiry is written. Coming in, both
 * parsers rewrite a null expiry and pass the value to ShiftCodeBody::FromJsonValue; ParseCodeFile
 * also runs each body through ValidateNewCode.
 */
#include "server/CodeJson.h"

#include <fmt/format.h>

#include "common/ShiftCodeBody.h"
#include "server/CodeRules.h"
#include "server/JsonInput.h"

namespace server {

namespace {

// How a code that never expires shows: "expiry" null (the code list) or "never" (a code body).
enum class Never { Null, Text };

// The code's members in the order of common::kCodeFields; dates in the editor's form.
void AddCodeMembers(nlohmann::ordered_json& json, const CodeFields& fields, Never never) {
    // The member's type picks the overload; only an optional date can be absent, so only that
    // branch looks at `never`.
    ForEachCodeMember(
        Overloaded{
            [&](const common::CodeField& field, const std::string& text) { json[field.json] = text; },
            [&](const common::CodeField& field, const common::DateTime& time) {
                json[field.json] = common::FormatDateText(time);
            },
            [&](const common::CodeField& field, const std::optional<common::DateTime>& time) {
                if (time) {
                    json[field.json] = common::FormatDateText(*time);
                } else if (never == Never::Text) {
                    json[field.json] = "never";
                } else {
                    json[field.json] = nullptr;
                }
            },
        },
        fields);
}

}  // namespace

nlohmann::ordered_json CodeObject(const StoredCode& code) {
    nlohmann::ordered_json json;
    // Set before the other members because ordered_json keeps insertion order, which puts the id
    // first.
    json["id"] = code.id;
    AddCodeMembers(json, code.fields, Never::Null);
    return json;
}

nlohmann::ordered_json CodeBody(const CodeFields& fields) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    AddCodeMembers(json, fields, Never::Text);
    return json;
}

Outcome<std::vector<CodeFields>> ParseCodeFile(std::string_view text, const UtcClock& clock) {
    auto parsed = ParseJsonInput(text);
    if (!parsed.ok()) {
        return Failure{Problem::MalformedJson,
                       "the file must hold a JSON array of code bodies (" + parsed.failure().detail + ")"};
    }
    nlohmann::json json = std::move(parsed).value();
    if (!json.is_array()) {
        return Failure{Problem::MalformedJson, "the file must hold a JSON array of code bodies"};
    }
    std::vector<CodeFields> codes;
    codes.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        auto& element = json[i];
        // The tests come before the lookup because operator[] with a string key throws on an array
        // or a number, and adds a null member to an object that lacks the key.
        if (element.is_object() && element.contains("expiry") && element["expiry"].is_null()) {
            element["expiry"] = "never";
        }
        auto body = common::ShiftCodeBody::FromJsonValue(element);
        if (!body.ok()) {
            // The index counts from 0, so a fault in the third body is reported as "element 2".
            return Failure{Problem::InvalidField, fmt::format("element {}: {}", i, body.error())};
        }
        auto fields = ValidateNewCode(body.value(), clock);
        if (!fields.ok()) {
            return Failure{Problem::InvalidField, fmt::format("element {}: {}", i, fields.failure().detail)};
        }
        codes.push_back(std::move(fields).value());
    }
    // Reached only when every element passed, so a caller never gets part of a file; an empty
    // array gives an empty list.
    return codes;
}

}  // namespace server

namespace server {

Outcome<common::ShiftCodeBody> ParseCodeBody(std::string_view text) {
    auto parsed = ParseJsonInput(text);
    if (!parsed.ok()) {
        return parsed.failure();
    }
    nlohmann::json json = std::move(parsed).value();
    if (!json.is_object()) {
        return Problem::MalformedJson;
    }
    // A body that leaves expiry out must stay without it, so only a member that is present and
    // null becomes "never".
    if (json.contains("expiry") && json["expiry"].is_null()) {
        json["expiry"] = "never";
    }
    auto body = common::ShiftCodeBody::FromJsonValue(json);
    if (!body.ok()) {
        return Failure{Problem::InvalidField, body.error()};
    }
    return std::move(body).value();
}

}  // namespace server
