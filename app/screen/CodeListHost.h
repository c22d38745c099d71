#pragma once
// What the code list and its rows ask of the rest of the screen: the saved state, the controller's
// operations, the dialogs a tap opens and the advert manager. CodeListController implements it; the
// list view hands it to every row it places, and it outlives them all. Main thread only.
#include <memory>

#include "app/ads/InterstitialRequests.h"
#include "app/model/SavedData.h"
#include "app/model/ShiftCode.h"
#include "common/DateTime.h"

namespace kf {

enum class AdminMode { Off, On };

class CodeListHost {
public:
    virtual ~CodeListHost() = default;

    virtual SavedData& Saved() = 0;
    virtual AdminMode ListAdminMode() const = 0;
    virtual common::DateTime Now() const = 0;
    // Rebuild of the whole list (sort, then rows); a row whose code expires calls it.
    virtual void DisplayShiftCodes() = 0;
    virtual void SaveData() = 0;
    virtual void PlayClickSound() = 0;
    // The code dialog for one code (the code editor in administrator mode).
    virtual void ShowCodeDialog(std::shared_ptr<const ShiftCode> code) = 0;
    // Administrator rows: the code editor for a new code, and the push-notification dialog.
    virtual void ShowNewCodeDialog() = 0;
    virtual void ShowAdminNotificationDialog() = 0;
    // Null until the advert manager exists: row taps are then counted and saved only.
    virtual InterstitialRequests* Ads() = 0;
};

// A tap on an administrator row: the click, then the screen's `action`.
inline void ClickAndRun(CodeListHost& host, void (CodeListHost::*action)()) {
    host.PlayClickSound();
    (host.*action)();
}

}  // namespace kf
