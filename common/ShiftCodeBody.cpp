#include "ShiftCodeBody.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "common/CodeFields.h"

namespace common {

std::string ShiftCodeBody::ToJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const CodeField& field : kCodeFields) {
        if (const auto& value = this->*field.body) {
            json[field.json] = *value;
        }
    }
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<ShiftCodeBody> ShiftCodeBody::FromJson(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which FromJsonValue refuses
    // because it is not an object.
    return FromJsonValue(nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false));
}

Result<ShiftCodeBody> ShiftCodeBody::FromJsonValue(const nlohmann::json& json) {
    if (!json.is_object()) {
        return Error{"body is not a JSON object"};
    }
    ShiftCodeBody body;
    for (const CodeField& field : kCodeFields) {
        const auto it = json.find(field.json);
        if (it == json.end()) {
            continue;
        }
        if (!it->is_string()) {
            // One string built in place: GCC 12 at -O3 takes "\"" + string for an overlapping copy
            // (-Wrestrict).
            std::string message = "\"";
            message.append(field.json).append("\" must be a string");
            return Error{std::move(message)};
        }
        body.*field.body = it->get<std::string>();
    }
    return body;
}

}  // namespace common
