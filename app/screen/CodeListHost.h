#pragma once
// What the code list's rows need from the rest of the screen: the saved state and the controller's
// operations, the dialogs a tap opens, the advert manager and the wall clock. The controller fills
// one for as long as the list lives; the list view gives it to every row it places. Main thread
// only.
#include <functional>
#include <memory>

#include "app/ads/InterstitialRequests.h"
#include "app/model/SavedData.h"
#include "app/model/ShiftCode.h"
#include "common/DateTime.h"

namespace kf {

enum class AdminMode { Off, On };

struct CodeListHost {
    SavedData* savedData = nullptr;
    std::function<AdminMode()> adminMode = [] { return AdminMode::Off; };
    std::function<DateTime()> now = NowUtc;
    // Rebuild of the whole list (sort, then rows); a row whose code expires calls it.
    std::function<void()> displayShiftCodes;
    std::function<void()> saveData;
    std::function<void()> playClickSound;
    // The code dialog for one code (the code editor in administrator mode).
    std::function<void(std::shared_ptr<const ShiftCode>)> showCodeDialog;
    // Administrator rows. The code editor for a new code, and the push-notification dialog.
    std::function<void()> showNewCodeDialog;
    std::function<void()> showAdminNotificationDialog;
    // Null until the advert manager exists: row taps are then counted and saved only.
    InterstitialRequests* ads = nullptr;
};

// A tap on an administrator row: the click, then the screen's `action` where it has one. Does
// nothing without a host.
inline void ClickAndRun(const CodeListHost* host, std::function<void()> CodeListHost::*action) {
    if (host == nullptr) {
        return;
    }
    if (host->playClickSound) {
        host->playClickSound();
    }
    if (host->*action) {
        (host->*action)();
    }
}

}  // namespace kf
