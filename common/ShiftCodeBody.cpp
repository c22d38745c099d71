/*
 * Maps between JSON and the struct through one table of names and member pointers. Writing and
 * reading both walk that table, so a member's JSON name and its place in the output are set in one
 * spot.
 */
#include "ShiftCodeBody.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace kf {
namespace {

using Member = std::optional<std::string> ShiftCodeBody::*;

// A new field needs a row here, or it is neither written nor read. Row order is output order,
// which ordered_json keeps.
constexpr std::array<std::pair<const char*, Member>, 6> kMembers{{
    {"code", &ShiftCodeBody::code},
    {"reward", &ShiftCodeBody::reward},
    {"platform", &ShiftCodeBody::platform},
    {"game", &ShiftCodeBody::game},
    {"discovery", &ShiftCodeBody::discovery},
    {"expiry", &ShiftCodeBody::expiry},
}};

}  // namespace

std::string ShiftCodeBody::ToJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [name, member] : kMembers) {
        if (const auto& value = this->*member) {
            json[name] = *value;
        }
    }
    return json.dump();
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
    for (const auto& [name, member] : kMembers) {
        const auto it = json.find(name);
        if (it == json.end()) {
            continue;
        }
        // A JSON null counts as present and is refused here; an empty string is accepted and
        // differs from an absent member.
        if (!it->is_string()) {
            return Error{std::string("\"") + name + "\" must be a string"};
        }
        body.*member = it->get<std::string>();
    }
    return body;
}

}  // namespace kf
