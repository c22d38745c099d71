#pragma once
// The one way the app maps JSON documents to its records (the save file, the scene settings, the
// request bodies it sends): a record lists its fields once, as `Fields(record, visit)` calling
// `visit("member", field)` in member order; WriteObject writes them, and these readers take one
// member's value into a field of each plain type. A
// reader answers false, and leaves the field alone, when the value has another type or does not
// fit. Pure; any thread.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kf::json_fields {

// The record's fields as a JSON object, members in field order. `Fields` is found beside the
// record's type.
template <typename Json, typename Record>
Json WriteObject(const Record& record) {
    Json json = Json::object();
    Fields(record, [&json](const char* name, const auto& field) { json[name] = field; });
    return json;
}

template <typename Json>
bool Assign(const Json& json, bool& target) {
    if (!json.is_boolean()) {
        return false;
    }
    target = json.template get<bool>();
    return true;
}

// 32-bit integers; a number out of that range does not fit.
template <typename Json>
bool Assign(const Json& json, std::int32_t& target) {
    using Limits = std::numeric_limits<std::int32_t>;
    if (json.is_number_unsigned()) {
        const auto value = json.template get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(Limits::max())) {
            return false;
        }
        target = static_cast<std::int32_t>(value);
        return true;
    }
    if (json.is_number_integer()) {
        const auto value = json.template get<std::int64_t>();
        if (value < Limits::min() || value > Limits::max()) {
            return false;
        }
        target = static_cast<std::int32_t>(value);
        return true;
    }
    return false;
}

// Finite numbers within float's range.
template <typename Json>
bool Assign(const Json& json, float& target) {
    if (!json.is_number()) {
        return false;
    }
    const double value = json.template get<double>();
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return false;
    }
    target = static_cast<float>(value);
    return true;
}

template <typename Json>
bool Assign(const Json& json, std::string& target) {
    if (!json.is_string()) {
        return false;
    }
    target = json.template get<std::string>();
    return true;
}

// A list whose every item is a string; nothing is taken when one is not.
template <typename Json>
bool Assign(const Json& json, std::vector<std::string>& target) {
    if (!json.is_array()) {
        return false;
    }
    std::vector<std::string> values;
    values.reserve(json.size());
    for (const auto& item : json) {
        if (!item.is_string()) {
            return false;
        }
        values.push_back(item.template get<std::string>());
    }
    target = std::move(values);
    return true;
}

}  // namespace kf::json_fields
