/*
 * Converts codes between their stored records and JSON in both directions. Writing formats dates
 * as text and has two ways to show a code without expiry: null in the code object, "never" in the
 * code body. Reading turns a null expiry into "never" before the strict body parser sees it. Only
 * the file reader goes on to validate each body as a new code; the single-body reader returns the
 * members as parsed.
 */
#include "server/CodeJson.h"

#include <fmt/format.h>

#include "common/ShiftCodeBody.h"
#include "server/CodeRules.h"
#include "server/JsonInput.h"

namespace server {

nlohmann::ordered_json CodeObject(const StoredCode& code) {
    const CodeFields& f = code.fields;
    nlohmann::ordered_json json;
    json["id"] = code.id;
    json["code"] = f.code;
    json["reward"] = f.reward;
    json["platform"] = f.platform;
    json["game"] = f.game;
    json["discovery"] = kf::FormatDateText(f.discovery);
    json["expiry"] =
        f.expiry ? nlohmann::ordered_json(kf::FormatDateText(*f.expiry)) : nlohmann::ordered_json();
    return json;
}

nlohmann::ordered_json CodeBody(const CodeFields& f) {
    const kf::ShiftCodeBody body{f.code,
                                 f.reward,
                                 f.platform,
                                 f.game,
                                 kf::FormatDateText(f.discovery),
                                 f.expiry ? kf::FormatDateText(*f.expiry) : std::string("never")};
    // Goes through the text of ShiftCodeBody, so its own encoder decides the member names;
    // ordered_json keeps their order.
    return nlohmann::ordered_json::parse(body.ToJson());
}

Outcome<std::vector<CodeFields>> ParseCodeFile(std::string_view text, const Clock& clock) {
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
        // The order of the tests matters: operator[] throws on a non-object and inserts a null
        // member when the key is absent, so without contains() a missing expiry would silently
        // become "never".
        if (element.is_object() && element.contains("expiry") && element["expiry"].is_null()) {
            element["expiry"] = "never";
        }
        auto body = kf::ShiftCodeBody::FromJsonValue(element);
        if (!body.ok()) {
            // The index counts from zero: a bad second element is reported as "element 1", and the
            // codes already parsed are discarded with the return.
            return Failure{Problem::InvalidField, fmt::format("element {}: {}", i, body.error())};
        }
        auto fields = ValidateNewCode(body.value(), clock);
        if (!fields.ok()) {
            return Failure{Problem::InvalidField, fmt::format("element {}: {}", i, fields.failure().detail)};
        }
        codes.push_back(std::move(fields).value());
    }
    return codes;
}

}  // namespace server

namespace server {

Outcome<kf::ShiftCodeBody> ParseCodeBody(std::string_view text) {
    auto parsed = ParseJsonInput(text);
    if (!parsed.ok()) {
        // Passes the parser's failure on unchanged, whereas ParseCodeFile reports each one as
        // MalformedJson with its own text.
        return parsed.failure();
    }
    nlohmann::json json = std::move(parsed).value();
    if (!json.is_object()) {
        return Problem::MalformedJson;
    }
    if (json.contains("expiry") && json["expiry"].is_null()) {
        json["expiry"] = "never";
    }
    auto body = kf::ShiftCodeBody::FromJsonValue(json);
    if (!body.ok()) {
        return Failure{Problem::InvalidField, body.error()};
    }
    return std::move(body).value();
}

}  // namespace server
