#pragma once
// Everything the app keeps between runs: the user's choices, the code-service session, the
// counters behind adverts and rating requests, and the newest code seen. The scene holds one
// instance. The rules on the user's marks, filters and counters live here; the controller saves
// after a change. Main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/DateTime.h"
#include "common/Result.h"

namespace kf {

struct SavedData {
    // The values a fresh install starts with: the cleared state stamped with this app's version,
    // so the first load of a file it wrote finds the same version and keeps it.
    static SavedData Packaged(std::string_view versionText);

    // Compact JSON, one member per field below, named after it and in this order.
    std::string ToJson() const;

    // Every member present replaces the field of that name; fields without a member keep their
    // value and unknown members are ignored. Text that is not a JSON object, or a member of the
    // wrong type (an int out of 32-bit range, a list holding a non-string, null), is an error
    // and leaves the whole record untouched: nothing is applied unless everything is.
    common::Status OverwriteFromJson(std::string_view text);

    // The fresh state, stamped with the running app's version.
    void Clear(std::string_view versionText);

    // The stored date texts read back. None of them throws on a text that does not parse; it
    // counts as the field's cleared value instead.
    // nullopt when no loss was recorded (empty); an unreadable text is the cleared 01/01/0001.
    std::optional<common::DateTime> TimeLostFocusDateTime() const;
    // nullopt when empty or unreadable (cleared: no token).
    std::optional<common::DateTime> AccessTokenExpiryDateTime() const;
    std::optional<common::DateTime> RefreshTokenExpiryDateTime() const;
    // nullopt when empty or unreadable (cleared: no code recorded yet).
    std::optional<common::DateTime> MostRecentCodeDateTime() const;

    // The user's marks on codes, by code text. MarkUsed and MarkUnused answer whether the mark
    // changed; a change counts one markClick.
    bool IsUsed(std::string_view code) const;
    bool MarkUsed(std::string_view code);
    bool MarkUnused(std::string_view code);
    // IsUsed for many codes at once (one rebuild of the list); valid while usedCodes is unchanged.
    std::unordered_set<std::string_view> UsedSet() const;

    // The list's two filter switches.
    enum class Filter { Used, Expired };
    void SetFilter(Filter filter, bool shown);

    // Adds one to a saved counter, which stays at its largest value instead of wrapping.
    static void Count(std::int32_t& counter);

    bool operator==(const SavedData&) const = default;

    std::string version;
    std::vector<std::string> usedCodes;
    bool showUsedSwitch = false;
    bool showExpiredSwitch = false;
    std::int32_t focusAdCount = 0;
    std::int32_t launchAdCount = 0;
    std::int32_t timesNotified = 0;
    std::int32_t timesLaunched = 0;
    std::int32_t timesPaused = 0;
    std::int32_t timesResumed = 0;
    std::int32_t timesGotFocus = 0;
    std::int32_t timesLostFocus = 0;
    std::string timeLostFocus;
    std::int32_t ratingRequestNumber = 0;
    bool rated = false;
    bool ratingRequestMade = false;
    bool consent = false;
    std::int32_t notificationCredit = 0;
    std::int32_t session_id = -1;
    std::string access_token;
    std::string refresh_token;
    std::string access_token_expiry;
    std::string refresh_token_expiry;
    bool subscribedCodes = false;
    bool subscribedMarketing = false;
    std::int32_t currentCodeClicks = 0;
    std::int32_t markClicks = 0;
    std::string mostRecentCodeDate;
    std::string mostRecentCodeCode;
    bool firstLaunch = false;
    bool wantsNotifications = false;
};

// The cleared value of timeLostFocus.
inline constexpr std::string_view kClearedTimeLostFocus = "01/01/0001 00:00:00";

}  // namespace kf
