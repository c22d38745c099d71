#include "SavedData.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <type_traits>
#include <variant>

#include "common/BoundedJson.h"

namespace kf {
namespace {

using Json = nlohmann::ordered_json;

// The record is one flat object holding one list; the slack leaves room for members a later
// version may add, while a file nested deeper is refused before anything of it is built.
constexpr int kMaxSaveFileDepth = 8;
using Field = std::variant<std::string SavedData::*, std::vector<std::string> SavedData::*, bool SavedData::*,
                           std::int32_t SavedData::*>;

struct NamedField {
    const char* name;
    Field member;
};

// The save file's members, in the order they are written.
const std::array<NamedField, 31> kFields{{
    {"version", &SavedData::version},
    {"usedCodes", &SavedData::usedCodes},
    {"showUsedSwitch", &SavedData::showUsedSwitch},
    {"showExpiredSwitch", &SavedData::showExpiredSwitch},
    {"focusAdCount", &SavedData::focusAdCount},
    {"launchAdCount", &SavedData::launchAdCount},
    {"timesNotified", &SavedData::timesNotified},
    {"timesLaunched", &SavedData::timesLaunched},
    {"timesPaused", &SavedData::timesPaused},
    {"timesResumed", &SavedData::timesResumed},
    {"timesGotFocus", &SavedData::timesGotFocus},
    {"timesLostFocus", &SavedData::timesLostFocus},
    {"timeLostFocus", &SavedData::timeLostFocus},
    {"ratingRequestNumber", &SavedData::ratingRequestNumber},
    {"rated", &SavedData::rated},
    {"ratingRequestMade", &SavedData::ratingRequestMade},
    {"consent", &SavedData::consent},
    {"notificationCredit", &SavedData::notificationCredit},
    {"session_id", &SavedData::session_id},
    {"access_token", &SavedData::access_token},
    {"refresh_token", &SavedData::refresh_token},
    {"access_token_expiry", &SavedData::access_token_expiry},
    {"refresh_token_expiry", &SavedData::refresh_token_expiry},
    {"subscribedCodes", &SavedData::subscribedCodes},
    {"subscribedMarketing", &SavedData::subscribedMarketing},
    {"currentCodeClicks", &SavedData::currentCodeClicks},
    {"markClicks", &SavedData::markClicks},
    {"mostRecentCodeDate", &SavedData::mostRecentCodeDate},
    {"mostRecentCodeCode", &SavedData::mostRecentCodeCode},
    {"firstLaunch", &SavedData::firstLaunch},
    {"wantsNotifications", &SavedData::wantsNotifications},
}};

// Stores `json` into `target` when it has the field's type; false otherwise.
bool Assign(const Json& json, std::string& target) {
    if (!json.is_string()) {
        return false;
    }
    target = json.get<std::string>();
    return true;
}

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
        values.push_back(item.get<std::string>());
    }
    target = std::move(values);
    return true;
}

bool Assign(const Json& json, bool& target) {
    if (!json.is_boolean()) {
        return false;
    }
    target = json.get<bool>();
    return true;
}

bool Assign(const Json& json, std::int32_t& target) {
    using Limits = std::numeric_limits<std::int32_t>;
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(Limits::max())) {
            return false;
        }
        target = static_cast<std::int32_t>(value);
        return true;
    }
    if (json.is_number_integer()) {
        const auto value = json.get<std::int64_t>();
        if (value < Limits::min() || value > Limits::max()) {
            return false;
        }
        target = static_cast<std::int32_t>(value);
        return true;
    }
    return false;
}

const char* TypeName(const Field& field) {
    switch (field.index()) {
        case 0:
            return "a string";
        case 1:
            return "an array of strings";
        case 2:
            return "true or false";
        default:
            return "a 32-bit integer";
    }
}

std::optional<DateTime> ReadDate(const std::string& text) {
    return text.empty() ? std::nullopt : ParseDateText(text);
}

}  // namespace

SavedData SavedData::Packaged(std::string_view versionText) {
    SavedData data;
    data.Clear(versionText);
    return data;
}

std::string SavedData::ToJson() const {
    Json json = Json::object();
    for (const auto& field : kFields) {
        std::visit([&](auto member) { json[field.name] = this->*member; }, field.member);
    }
    // Replacing invalid UTF-8 keeps a stray byte in a token from making the record unsavable.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Status SavedData::OverwriteFromJson(std::string_view text) {
    Result<Json> parsed = ParseBoundedJson<Json>(text, kMaxSaveFileDepth);
    if (!parsed) {
        return Error{parsed.error()};
    }
    const Json json = std::move(parsed).value();
    if (!json.is_object()) {
        return Error{fmt::format("the saved data is {}, not a JSON object", json.type_name())};
    }
    SavedData updated = *this;
    for (const auto& field : kFields) {
        const auto it = json.find(field.name);
        if (it == json.end()) {
            continue;
        }
        const bool assigned =
            std::visit([&](auto member) { return Assign(*it, updated.*member); }, field.member);
        if (!assigned) {
            return Error{fmt::format("member \"{}\" must be {}, but is {}", field.name,
                                     TypeName(field.member), QuoteJsonValue(*it))};
        }
    }
    *this = std::move(updated);
    return Status::Ok();
}

void SavedData::Clear(std::string_view versionText) {
    usedCodes.clear();
    showUsedSwitch = true;
    showExpiredSwitch = true;
    timesNotified = 0;
    timesLaunched = 0;
    timesPaused = 0;
    timesResumed = 0;
    timesGotFocus = 0;
    timesLostFocus = 0;
    ratingRequestNumber = 0;
    rated = false;
    ratingRequestMade = false;
    consent = false;
    session_id = -1;
    access_token.clear();
    access_token_expiry.clear();
    refresh_token.clear();
    refresh_token_expiry.clear();
    timeLostFocus = kClearedTimeLostFocus;
    notificationCredit = 0;
    subscribedCodes = false;
    subscribedMarketing = false;
    currentCodeClicks = 0;
    mostRecentCodeDate.clear();
    mostRecentCodeCode.clear();
    firstLaunch = true;
    wantsNotifications = false;
    markClicks = 0;
    focusAdCount = 0;
    launchAdCount = -1;
    version = versionText;
}

std::optional<DateTime> SavedData::TimeLostFocusDateTime() const {
    if (timeLostFocus.empty()) {
        return std::nullopt;
    }
    return ParseDateText(timeLostFocus).value_or(MinDateTime());
}

std::optional<DateTime> SavedData::AccessTokenExpiryDateTime() const {
    return ReadDate(access_token_expiry);
}

std::optional<DateTime> SavedData::RefreshTokenExpiryDateTime() const {
    return ReadDate(refresh_token_expiry);
}

std::optional<DateTime> SavedData::MostRecentCodeDateTime() const {
    return ReadDate(mostRecentCodeDate);
}

}  // namespace kf
