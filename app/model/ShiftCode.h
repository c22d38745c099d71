#pragma once
// One shift code as the app holds it after a fetch, with the status, countdown and display texts
// the list and the dialogs ask for. Derived values are computed on every read, nothing is cached.
// Plain record, main thread; rows and dialogs share records through ShiftCodeList's shared_ptr.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/ShiftCodeBody.h"

namespace kf {

class ShiftCode {
public:
    ShiftCode() = default;

    // The service's integer id as decimal text; nullopt until set.
    const std::optional<std::string>& ID() const { return id_; }
    void SetID(std::optional<std::string> id) { id_ = std::move(id); }

    bool NeverExpires() const { return neverExpires_; }
    void SetNeverExpires(bool neverExpires) { neverExpires_ = neverExpires; }

    const std::string& Code() const { return code_; }
    void SetCode(std::string code) { code_ = std::move(code); }

    const std::string& Reward() const { return reward_; }
    void SetReward(std::string reward) { reward_ = std::move(reward); }

    const std::string& Platform() const { return platform_; }
    void SetPlatform(std::string platform) { platform_ = std::move(platform); }

    // nullopt until set.
    const std::optional<std::string>& Game() const { return game_; }
    void SetGame(std::optional<std::string> game) { game_ = std::move(game); }

    common::DateTime DiscoveryDateTime() const { return discoveryDateTime_; }
    void SetDiscoveryDateTime(common::DateTime time) { discoveryDateTime_ = time; }

    // MaxDateTime() while the code never expires; the setter stores the value either way, so it
    // shows again once NeverExpires is cleared.
    common::DateTime ExpiryDateTime() const;
    void SetExpiryDateTime(common::DateTime time) { expiryDateTime_ = time; }

    // The overloads without `now` read the present UTC time once per call; the ones taking `now`
    // let tests and a frame that derives several texts use one instant for all of them.
    bool Expired() const;
    bool Expired(common::DateTime now) const;
    std::string CodeStatus() const;  // "Expired" or "Valid"
    std::string CodeStatus(common::DateTime now) const;
    common::TimeSpan TimeRemainingDateTime()
        const;  // MaxTimeSpan() when it never expires; negative once expired
    common::TimeSpan TimeRemainingDateTime(common::DateTime now) const;
    std::string TimeRemainingString() const;  // "1d 12h 0m 5s", "No expiry", or empty once expired
    std::string TimeRemainingString(common::DateTime now) const;

    // The record's fields as texts, every member set: dates in the editor's form ("dd/MM/yyyy
    // HH:mm:ss"), "never" for a code that never expires, an empty game until one is set.
    common::ShiftCodeBody Body() const;

    std::string DiscoveryString() const;  // "05 Mar 2021"
    std::string ExpiryString() const;     // "05 Mar 2021 17:00", or "No expiry"

private:
    std::optional<std::string> id_;
    bool neverExpires_ = false;
    std::string code_ = "xxxxx-xxxxx-xxxxx-xxxxx-xxxxx";
    std::string reward_ = "UNDEFINED REWARD";
    std::string platform_ = "UNDEFINED PLATFORM";
    std::optional<std::string> game_;
    common::DateTime discoveryDateTime_ = common::MinDateTime();
    common::DateTime expiryDateTime_ = common::MinDateTime();
};

// The controller's code list. Records are shared so that a dialog still showing a code of an
// earlier fetch keeps it alive after the list was replaced.
using ShiftCodeList = std::vector<std::shared_ptr<const ShiftCode>>;

}  // namespace kf
