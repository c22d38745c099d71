/*
 * Keeps the one list of codes and leads every change to it through the same path: sort, then
 * rebuild the rows. A fetch starts in Refresh and comes back through the host calls as fetched,
 * unchanged or failed, which update the freshness line and, on success, the stored copy. That
 * freshness also decides whether sorting may announce new codes. Wire must come before Awake,
 * which builds the row list that displaying depends on.
 */
#include "CodeListController.h"

#include <cassert>
#include <utility>

#include "app/dialogs/CodeDialogBox.h"
#include "app/screen/AppEnvironment.h"
#include "app/screen/ClickSound.h"
#include "app/screen/ListFreshnessLine.h"
#include "app/screen/SaveKeeper.h"
#include "app/screen/ShiftCodeOrder.h"
#include "app/screen/ToggleSwitch.h"
#include "app/service/KeyfinchAPI.h"
#include "engine/core/GameObject.h"

namespace kf {

void CodeListController::Wire(Screen screen, Parts parts) {
    screen_ = std::move(screen);
    parts_ = parts;
    // Wire runs before the assertions in Awake, so a missing environment is tolerated here and
    // reported there.
    adminMode_ = parts.environment != nullptr && parts.environment->settings.appManager.adminMode;
}

void CodeListController::Awake() {
    assert(screen_.content != nullptr && screen_.loadingPanel != nullptr && screen_.userGuide != nullptr &&
           screen_.showUsed != nullptr && screen_.showExpired != nullptr && parts_.environment != nullptr &&
           parts_.savedData != nullptr && parts_.log != nullptr && parts_.saves != nullptr &&
           parts_.alerts != nullptr && parts_.api != nullptr && parts_.codeDialog != nullptr &&
           parts_.click != nullptr && parts_.freshness != nullptr && "the scene builder wires the code list");
    const AppManagerSettings& settings = parts_.environment->settings.appManager;
    // The row list refers to shiftCodes_ itself, so a new list has to be assigned into that
    // member.
    codeList_ = std::make_unique<CodeList>(shiftCodes_, *screen_.content, screen_.templates,
                                           CodeListLayout{settings.codeSpacing, settings.extraScrollHeight},
                                           *this, *parts_.log, *parts_.alerts);
}

void CodeListController::InitListSwitches() {
    const auto init = [](ToggleSwitch& toggle, bool on) {
        if (on) {
            toggle.InitOn();
        } else {
            toggle.InitOff();
        }
    };
    init(*screen_.showExpired, parts_.savedData->showExpiredSwitch);
    init(*screen_.showUsed, parts_.savedData->showUsedSwitch);
}

void CodeListController::ShowCachedList() {
    std::optional<SaveKeeper::StoredList> stored = parts_.saves->TakeStoredList();
    if (!stored) {
        return;
    }
    shiftCodes_ = std::move(stored->codes);
    // Has to precede the display: sorting reads the freshness to tell a stored list from a fetched
    // one.
    parts_.freshness->ShownFromCache(stored->fetchedAt);
    DisplayShiftCodes();
}

// The guide gives way to the list, the file keeps the choice, and the rows follow it.
void CodeListController::FilterSwitched(SavedData::Filter filter, bool shown) {
    // Set first, so that both the save and the rebuilt rows see the new choice.
    parts_.savedData->SetFilter(filter, shown);
    HideUserGuide();
    SaveData();
    DisplayShiftCodes();
}

void CodeListController::UsedMarksChanged() {
    DisplayShiftCodes();
    SaveData();
}

void CodeListController::RetryFromBand() {
    if (!parts_.api->requestInProgress) {
        FetchAfresh();
    }
}

// The limit itself counts: with a setting of 100, a pull of 100 fetches and one of 99 doesn't. A
// pull during a request is dropped, not queued.
void CodeListController::ListReleasedPastTop(float distance) {
    if (distance >= parts_.environment->settings.appManager.pullToRefreshDistance &&
        !parts_.api->requestInProgress) {
        FetchAfresh();
    }
}

// Only this path clears the retry count; a plain Refresh leaves it, so repeated attempts through
// Refresh can't renew their own budget.
void CodeListController::FetchAfresh() {
    parts_.api->retryCount = 0;
    Refresh();
}

void CodeListController::Refresh() {
    if (!parts_.savedData->consent) {
        return;
    }
    // The line hears of the start before the task runs, so the fetch's outcome can't reach it
    // first.
    parts_.freshness->FetchStarted();
    StartTask(parts_.api->GetShiftCodes());
}

// Guide and content share one place, so both are switched together.
void CodeListController::HideUserGuide() {
    screen_.userGuide->SetActive(false);
    screen_.content->SetActive(true);
}

bool CodeListController::GuideOnScreen() const {
    return screen_.userGuide->ActiveInHierarchy();
}
float CodeListController::HeightOfCodePanel() const {
    // Layout may ask before Awake has made the row list; the height is then 0.
    return codeList_ != nullptr ? codeList_->View().HeightOfCodePanel() : 0.0f;
}
void CodeListController::SaveData() {
    parts_.saves->SaveData();
}

// The rows are built from the list in its current order, hence the sort first. Must not be called
// before Awake.
void CodeListController::DisplayShiftCodes() {
    SortShiftCodes();
    codeList_->ShowRows();
}

void CodeListController::SortShiftCodes() {
    const SortOrder order =
        parts_.environment->settings.appManager.sortByDate ? SortOrder::ByDiscoveryDate : SortOrder::ByGroup;
    if (Freshness().fromCache) {
        // The stored list was announced when it was fetched; shown again it tells of nothing new.
        kf::SortShiftCodes(shiftCodes_, order, Now());
        return;
    }
    codeList_->SortShiftCodes(order);
}

void CodeListController::CodeListFetched(const std::string& replyText, const std::string& etag) {
    // The saves keeper gets the text and tag first, because StoreList passes it nothing but the
    // time.
    parts_.saves->ListFetched(replyText, etag);
    StoreList();
}

void CodeListController::CodeListUnchanged() {
    // The list on screen is the service's current one: as good as a fetch, with nothing new to tell.
    StoreList();
}

void CodeListController::StoreList() {
    // The clock is read once, so the time shown and the time stored agree.
    const common::DateTime at = Now();
    parts_.freshness->Fetched(at);
    parts_.saves->StoreList(at);
}

void CodeListController::CodeListFetchFailed() {
    parts_.freshness->AttemptFailed();
}
const ListFreshness& CodeListController::Freshness() const {
    return parts_.freshness->Freshness();
}
std::string CodeListController::ShownListEtag() const {
    // No tag is given while there is no list to show, as an "unchanged" answer would then leave
    // the user with nothing.
    return HasListToShow() ? parts_.saves->ShownEtag() : std::string();
}
bool CodeListController::HasListToShow() const {
    return parts_.freshness->HasList();
}

void CodeListController::ShowSavedList() {
    // Nothing is fetched or rebuilt here: the panel just uncovers the rows already placed.
    HideLoadingPanel();
    parts_.freshness->UserWentOn();
}

void CodeListController::ShowLoadingPanel() {
    screen_.loadingPanel->SetActive(true);
}
void CodeListController::HideLoadingPanel() {
    screen_.loadingPanel->SetActive(false);
}
common::DateTime CodeListController::Now() const {
    return parts_.environment->utcNow();
}
void CodeListController::PlayClickSound() {
    parts_.click->Play();
}
void CodeListController::ShowCodeDialog(std::shared_ptr<const ShiftCode> code) {
    // Ownership is shared, so a code the dialog holds outlives a fetch that replaces the list.
    parts_.codeDialog->ShowCodeDialog(std::move(code));
}
void CodeListController::ShowNewCodeDialog() {
    parts_.codeDialog->ShowNewCodeDialog();
}
void CodeListController::ShowAdminNotificationDialog() {
    parts_.codeDialog->ShowAdminNotificationDialog();
}

}  // namespace kf
