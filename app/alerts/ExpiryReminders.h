#pragma once
// Reminds the user of a code before it expires: each unused, live code with an expiry gets one
// desktop notification per reminder time it comes within ("3 Golden Keys expires in 1 hour"),
// never a code marked used, one that never expires or one already expired. A code first seen
// inside several reminder times gets only the nearest. What was reminded is kept in a file beside
// the save file, so a restart repeats nothing. Built by the scene builder, which sets every
// reference; looks at the list once a second of frame time. Main thread only.
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/model/SavedData.h"
#include "app/model/ShiftCode.h"
#include "common/DateTime.h"
#include "engine/core/Component.h"

namespace platform {
class DesktopNotifier;
}

namespace kf {

class Log;

class ExpiryReminders final : public engine::Component {
public:
    // The times before expiry at which a reminder goes out, and whether any does.
    struct Settings {
        bool enabled = true;
        std::vector<std::chrono::minutes> before{std::chrono::hours(24), std::chrono::hours(1)};
    };

    void Wire(Settings settings, const ShiftCodeList& codes, const SavedData& saved,
              std::function<common::DateTime()> utcNow, platform::DesktopNotifier& notifier, Log& log,
              std::filesystem::path recordPath);

    // Sends what is due now and records it; Update calls this once a second.
    void RemindDue();

    // "3 Golden Keys expires in 1 hour" for a reminder `before` the expiry.
    static std::string ReminderTitle(const ShiftCode& code, std::chrono::minutes before);

protected:
    void Awake() override;
    void Update() override;

private:
    using Key = std::pair<std::string, std::int64_t>;  // the code, minutes before expiry
    void LoadRecord();
    void SaveRecord();

    Settings settings_;
    const ShiftCodeList* codes_ = nullptr;  // the controller's list, replaced on every fetch
    const SavedData* saved_ = nullptr;
    std::function<common::DateTime()> utcNow_;
    platform::DesktopNotifier* notifier_ = nullptr;
    Log* log_ = nullptr;
    std::filesystem::path recordPath_;

    std::set<Key> reminded_;
    double nextLook_ = 0;  // frame time (real seconds) of the next look
};

}  // namespace kf
