/*
 * Turns the saved record into JSON and back, resets it, and applies the rules for marks, filters
 * and counters. One table of member names and fields drives loading, and its names are the file
 * format, so renaming one makes an older file's member ignored. Loading works on a copy that
 * replaces the record only when no member failed. Dates stay as text in the record and are parsed
 * on request. A new field belongs in the table and also in Clear, which assigns each field by
 * hand.
 */
#include "SavedData.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>

#include "app/model/JsonFields.h"
#include "common/BoundedJson.h"

namespace kf {

// The save file's members, in the order they are written. `Data` is SavedData, const or not.
template <typename Data, typename Visit>
requires std::same_as<std::remove_const_t<Data>, SavedData>
void Fields(Data& d, Visit&& visit) {
    visit("version", d.version);
    visit("usedCodes", d.usedCodes);
    visit("showUsedSwitch", d.showUsedSwitch);
    visit("showExpiredSwitch", d.showExpiredSwitch);
    visit("focusAdCount", d.focusAdCount);
    visit("launchAdCount", d.launchAdCount);
    visit("timesNotified", d.timesNotified);
    visit("timesLaunched", d.timesLaunched);
    visit("timesPaused", d.timesPaused);
    visit("timesResumed", d.timesResumed);
    visit("timesGotFocus", d.timesGotFocus);
    visit("timesLostFocus", d.timesLostFocus);
    visit("timeLostFocus", d.timeLostFocus);
    visit("ratingRequestNumber", d.ratingRequestNumber);
    visit("rated", d.rated);
    visit("ratingRequestMade", d.ratingRequestMade);
    visit("consent", d.consent);
    visit("notificationCredit", d.notificationCredit);
    visit("session_id", d.session_id);
    visit("access_token", d.access_token);
    visit("refresh_token", d.refresh_token);
    visit("access_token_expiry", d.access_token_expiry);
    visit("refresh_token_expiry", d.refresh_token_expiry);
    visit("subscribedCodes", d.subscribedCodes);
    visit("subscribedMarketing", d.subscribedMarketing);
    visit("currentCodeClicks", d.currentCodeClicks);
    visit("markClicks", d.markClicks);
    visit("mostRecentCodeDate", d.mostRecentCodeDate);
    visit("mostRecentCodeCode", d.mostRecentCodeCode);
    visit("firstLaunch", d.firstLaunch);
    visit("wantsNotifications", d.wantsNotifications);
}

namespace {

using Json = nlohmann::ordered_json;

// The record is one flat object holding one list; the slack leaves room for members a later
// version may add, while a file nested deeper is refused before anything of it is built.
constexpr int kMaxSaveFileDepth = 8;

// How the save file's messages name each field type.
const char* Expected(const std::string&) {
    return "a string";
}
const char* Expected(const std::vector<std::string>&) {
    return "an array of strings";
}
const char* Expected(const bool&) {
    return "true or false";
}
const char* Expected(const std::int32_t&) {
    return "a 32-bit integer";
}

std::optional<common::DateTime> ReadDate(const std::string& text) {
    return text.empty() ? std::nullopt : common::ParseDateText(text);
}

}  // namespace

SavedData SavedData::Packaged(std::string_view versionText) {
    SavedData data;
    // The declared defaults are not the fresh state: they have showUsedSwitch and firstLaunch
    // false and launchAdCount 0, where Clear sets true, true and -1.
    data.Clear(versionText);
    return data;
}

std::string SavedData::ToJson() const {
    const Json json = json_fields::WriteObject<Json>(*this);
    // Replacing invalid UTF-8 keeps a stray byte in a token from making the record unsavable.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

common::Status SavedData::OverwriteFromJson(std::string_view text) {
    ASSIGN_OR_RETURN(const Json json, common::ParseBoundedJson<Json>(text, kMaxSaveFileDepth));
    if (!json.is_object()) {
        return common::Error{fmt::format("the saved data is {}, not a JSON object", json.type_name())};
    }
    SavedData updated = *this;
    std::optional<std::string> error;
    Fields(updated, [&](const char* name, auto& field) {
        const auto it = json.find(name);
        // Only a failed conversion gets past this test. With {"version": "2", "rated": "yes"} the
        // copy takes the version, then rated sets the error, later fields are skipped and the copy
        // is dropped, so the record keeps its old version too.
        if (error || it == json.end() || json_fields::Assign(*it, field)) {
            return;
        }
        error = fmt::format("member \"{}\" must be {}, but is {}", name, Expected(field),
                            common::QuoteJsonValue(*it));
    });
    if (error) {
        return common::Error{*error};
    }
    *this = std::move(updated);
    return common::Status::Ok();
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
    // This text is not empty, so after Clear TimeLostFocusDateTime gives a date and not nullopt.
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
    // Starts one below the other counters: a first Count brings it to 0, a second to 1.
    launchAdCount = -1;
    version = versionText;
}

bool SavedData::IsUsed(std::string_view code) const {
    // Compares whole strings byte for byte, so case and surrounding spaces matter.
    return std::find(usedCodes.begin(), usedCodes.end(), code) != usedCodes.end();
}

bool SavedData::MarkUsed(std::string_view code) {
    if (IsUsed(code)) {
        return false;
    }
    // Stores its own copy, so `code` need not outlive the call.
    usedCodes.emplace_back(code);
    Count(markClicks);
    return true;
}

bool SavedData::MarkUnused(std::string_view code) {
    const auto first = std::find(usedCodes.begin(), usedCodes.end(), code);
    if (first == usedCodes.end()) {
        return false;
    }
    // `code` may view the very string erased here, so it must not be read after this line.
    usedCodes.erase(first);
    Count(markClicks);
    return true;
}

std::unordered_set<std::string_view> SavedData::UsedSet() const {
    // The set holds views into the strings of usedCodes, so it copies no text. Adding or erasing a
    // mark can move those strings, and a short one can keep its characters inside itself, which
    // would leave views dangling.
    return {usedCodes.begin(), usedCodes.end()};
}

// The choice yields the switch itself, not a copy, so the assignment reaches the field; a value
// other than Used selects the expired switch.
void SavedData::SetFilter(Filter filter, bool shown) {
    (filter == Filter::Used ? showUsedSwitch : showExpiredSwitch) = shown;
}

void SavedData::Count(std::int32_t& counter) {
    // Signed overflow is undefined, so 2147483647 stays as it is; negative values count up as
    // usual.
    if (counter < std::numeric_limits<std::int32_t>::max()) {
        ++counter;
    }
}

std::optional<common::DateTime> SavedData::TimeLostFocusDateTime() const {
    if (timeLostFocus.empty()) {
        return std::nullopt;
    }
    return common::ParseDateText(timeLostFocus).value_or(common::MinDateTime());
}

std::optional<common::DateTime> SavedData::AccessTokenExpiryDateTime() const {
    return ReadDate(access_token_expiry);
}

std::optional<common::DateTime> SavedData::RefreshTokenExpiryDateTime() const {
    return ReadDate(refresh_token_expiry);
}

std::optional<common::DateTime> SavedData::MostRecentCodeDateTime() const {
    return ReadDate(mostRecentCodeDate);
}

}  // namespace kf
