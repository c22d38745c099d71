#include "AppManager.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <utility>

#include "app/ads/AdsManager.h"
#include "app/ads/AdvertView.h"
#include "app/dialogs/CodeDialogBox.h"
#include "app/model/CodeListCache.h"
#include "app/model/Log.h"
#include "app/screen/AppTexts.h"
#include "app/screen/ListStatusBand.h"
#include "app/screen/ShiftCodeOrder.h"
#include "app/screen/ToggleSwitch.h"
#include "app/service/ServiceReplies.h"
#include "app/ui/AdminConfiguration.h"
#include "app/ui/DisplayAlert.h"
#include "app/ui/FeedbackManager.h"
#include "app/ui/OpenAddress.h"
#include "app/ui/SlideMenu.h"
#include "app/ui/Theme.h"
#include "app/ui/ToggleButtonText.h"
#include "common/DateTime.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Scene.h"
#include "engine/ui/Label.h"
#include "platform/UrlOpener.h"

namespace kf {
namespace {

constexpr std::string_view kSaveFileName = "saveData.txt";
constexpr std::string_view kCodeListCacheFileName = "codeListCache.json";
constexpr int kFramesPerSecond = 60;

std::string Text(std::string_view text) {
    return std::string(text);
}

AlertContent OneButtonAlert(std::string_view title, std::string body, std::string_view button,
                            std::function<void(Alert&)> action, int height) {
    AlertContent content;
    content.title = Text(title);
    content.body = std::move(body);
    content.ok = {Text(button), std::move(action)};
    content.height = height;
    return content;
}

}  // namespace

std::string AppManager::SupportMailAddress(std::string_view contactEmail, std::string_view version) {
    std::string address = "mailto:";
    address += contactEmail;
    address += "?Subject=Keyfinch:%20BL3%20(Free)%20-%20Build:%20";
    address += version;
    return address;
}

// Set-up: runs when the component is created, before anything else of the screen starts.
void AppManager::Awake() {
    assert(environment != nullptr && savedData != nullptr && log != nullptr && urlOpener != nullptr &&
           application != nullptr && api != nullptr && canvas != nullptr && alertPrefab.Valid() &&
           loadingPanel != nullptr && shiftCodesScrollContent != nullptr && userGuideScrollView != nullptr &&
           toggleAlertsButtonText != nullptr && alertsStatusText != nullptr && codeDialogBox != nullptr &&
           feedbackManager != nullptr && audioSource != nullptr && slideMenu != nullptr &&
           toggleButtonText != nullptr && showUsed != nullptr && showExpired != nullptr &&
           listStatusText != nullptr && listStatusBand != nullptr && adsManager != nullptr &&
           push != nullptr && notifier != nullptr &&
           "the scene builder sets every reference of the controller");

    log->enabled = settings.debugLogs || Log::DebugRequested();
    savePath = std::filesystem::path(application->persistentDataPath) / kSaveFileName;
    codeListCachePath = std::filesystem::path(application->persistentDataPath) / kCodeListCacheFileName;
    application->SetTargetFrameRate(kFramesPerSecond);
    SetUpTheme();
    SetUpCodeList();
}

void AppManager::Start() {
    shiftCodes.clear();
    HideUserGuide();
    LoadData();

    SavedData::Count(savedData->timesLaunched);
    SaveData();
    InitListSwitches();

    if (!savedData->consent) {
        ShowAlert(OneButtonAlert(
            texts::kTermsTitle, Text(texts::kTermsBody), texts::kTermsButton,
            [this](Alert&) { AcceptTerms(); }, texts::kDialogHeight));
        return;  // nothing else runs until the user has agreed
    }

    StartPushCheck();
    adsManager->InitAds();
    ShowCachedList();
    Refresh();

    if (savedData->firstLaunch) {
        alertShowing = true;
        ShowAlert(OneButtonAlert(
            texts::kUpdatedTitle, Text(texts::kUpdatedBody), texts::kOk,
            [this](Alert& notice) {
                notice.Hide();
                savedData->firstLaunch = false;
                SaveData();
            },
            texts::kDialogHeight));
    }

    SavedData::Count(savedData->launchAdCount);
    SaveData();
    AskForInterstitial(savedData->launchAdCount, adsManager->settings.timesLaunchedBeforeAd);
}

void AppManager::AcceptTerms() {
    push->SetTokenRegistrationOnInit(true);
    alertShowing = true;
    ShowAlert(OneButtonAlert(
        texts::kWelcomeTitle, Text(texts::kWelcomeBody), texts::kWelcomeButton,
        [this](Alert& welcome) { ConfirmWelcome(welcome); }, texts::kWelcomeDialogHeight));
}

void AppManager::ConfirmWelcome(Alert& welcome) {
    welcome.Hide();
    alertShowing = false;
    savedData->consent = true;
    savedData->wantsNotifications = true;
    SaveData();
    // Everything on the screen is made anew, and start-up runs again with consent.
    GetScene().RequestReload();
}

void AppManager::Update() {
    if (Service<engine::Input>().BackWentDown()) {
        BackButtonPressed();
    }
    if (Service<engine::Input>().KeyWentDown(engine::Key::Q)) {
        Quit();  // Ctrl+Q in the window, as the menu's QUIT
    }
    // The label and the button always agree: without a working push client alerts are off, and
    // the button (which then explains why) offers to enable them. The switch keeps the user's
    // choice for a run where the client works.
    const bool alertsWork = savedData->wantsNotifications && !pushUnavailable;
    alertsStatusText->SetText(Text(alertsWork ? texts::kAlertsOnStatus : texts::kAlertsOffStatus));
    toggleAlertsButtonText->SetText(Text(alertsWork ? texts::kDisableAlerts : texts::kEnableAlerts));
    KeepSubscriptionsInLine();
    if (std::optional<platform::Notification> clicked = notifier->TakeClicked()) {
        NotificationClicked(*clicked);
    }
    ShowListFreshness();
}

void AppManager::OnApplicationFocus(bool hasFocus) {
    windowFocused = hasFocus;
    if (!savedData->consent) {
        return;
    }
    if (hasFocus) {
        FocusGained();
    } else {
        FocusLost();
    }
}

void AppManager::FocusLost() {
    SavedData::Count(savedData->timesLostFocus);
    savedData->timeLostFocus = FormatDateText(environment->utcNow());
    SaveData();
}

void AppManager::FocusGained() {
    // No recorded loss (empty) means nothing to compare with; an unreadable text counts as the
    // cleared value, that is a very long absence.
    const std::optional<DateTime> lostAt = savedData->TimeLostFocusDateTime();
    if (!lostAt) {
        return;
    }
    const auto away = std::chrono::duration_cast<TimeSpan>(
        std::chrono::duration<double>(static_cast<double>(settings.secondsAwayBeforeRefresh)));
    if (environment->utcNow() > *lostAt + away) {
        SavedData::Count(savedData->focusAdCount);
        SaveData();
        Refresh();
    }
    SavedData::Count(savedData->timesGotFocus);  // reaches the file with the next save
    RequestRatingIfEligible();
    AskForInterstitial(savedData->focusAdCount, adsManager->settings.timesFocusedBeforeAd);
}

// The rating fields reach the file with the next save.
void AppManager::RequestRatingIfEligible() {
    if (!feedbackManager->EligibleForRatingRequest()) {
        return;
    }
    feedbackManager->ShowRatingDialog();
    SavedData::Count(savedData->ratingRequestNumber);
    savedData->ratingRequestMade = true;
}

void AppManager::BackButtonPressed() {
    // The first open thing closes: a full-screen advert (as its Close button does), the menu,
    // then the dialogs.
    auto open = [](const engine::GameObject* root) { return root != nullptr && root->ActiveInHierarchy(); };
    if (advertView != nullptr && advertView->Showing()) {
        advertView->Close();
        return;
    }
    if (slideMenu->shown) {
        slideMenu->Hide();
        return;
    }
    if (open(codeDialogBox->codeDialogToggle)) {
        codeDialogBox->HideCodeDialog();
        return;
    }
    if (open(codeDialogBox->adminDialogToggle)) {
        codeDialogBox->HideAdminDialog();
        return;
    }
    if (open(codeDialogBox->adminNotificationDialogToggle)) {
        codeDialogBox->HideAdminNotificationDialog();
        return;
    }
    if (!AnyAlertOpen()) {
        Quit();
    }
    // An open alert dialog is closed only by its own buttons.
}

bool AppManager::AnyAlertOpen() const {
    return std::any_of(shownAlerts_.begin(), shownAlerts_.end(), [](const engine::Ref<DisplayAlert>& dialog) {
        return dialog && !dialog->GetGameObject().IsBeingDestroyed();
    });
}

void AppManager::Refresh() {
    if (!savedData->consent) {
        return;
    }
    offerRetry_ = false;
    StartTask(api->GetShiftCodes());
}

void AppManager::SetUpTheme() {
    const std::int32_t primary = Theme::ToARGB(settings.themePrimary);
    const std::int32_t dark = Theme::ToARGB(settings.themeDark);
    // The administrator's installation says so in its window title and recent-apps entry, so that
    // it is not taken for a user's beside it.
    std::optional<std::string> label;
    if (HasAdminConfiguration(environment->config)) {
        label = application->productName + std::string(texts::kAdministratorSuffix);
    }
    Theme::SetupAndroidTheme(primary, dark, std::move(label), *application, androidBridge, *log);
}

// --- Code list ---------------------------------------------------------------------------

void AppManager::SetUpCodeList() {
    codeList_ = std::make_unique<CodeList>(shiftCodes, *shiftCodesScrollContent, codeListTemplates,
                                           CodeListLayout{settings.codeSpacing, settings.extraScrollHeight},
                                           *this, *log, *this);
}

InterstitialRequests* AppManager::Ads() {
    return adsManager;
}

void AppManager::PostShiftCode(std::string jsonBody, Done done) {
    api->StartTask(api->PostShiftCode(std::move(jsonBody), std::move(done)));
}

void AppManager::PatchShiftCode(std::string jsonBody, std::string ID, Done done) {
    api->StartTask(api->PatchShiftCode(std::move(jsonBody), std::move(ID), std::move(done)));
}

void AppManager::DeleteShiftCode(std::string ID, Done done) {
    api->StartTask(api->DeleteShiftCode(std::move(ID), std::move(done)));
}

// The switches show the saved filters; no handler runs.
void AppManager::InitListSwitches() {
    const auto init = [](ToggleSwitch* toggle, bool on) {
        if (on) {
            toggle->InitOn();
        } else {
            toggle->InitOff();
        }
    };
    init(showExpired, savedData->showExpiredSwitch);
    init(showUsed, savedData->showUsedSwitch);
}

void AppManager::SortShiftCodes() {
    const SortOrder order = settings.sortByDate ? SortOrder::ByDiscoveryDate : SortOrder::ByGroup;
    if (freshness_.fromCache) {
        // The stored list was announced when it was fetched; shown again it tells of nothing new.
        kf::SortShiftCodes(shiftCodes, order, Now());
        return;
    }
    codeList_->SortShiftCodes(order);
}

void AppManager::ShowCachedList() {
    const CodeListCache cache(codeListCachePath);
    if (!cache.Exists()) {
        return;
    }
    Result<CodeListCache::Entry> entry = cache.Read();
    if (!entry) {
        log->Warn(entry.error());
        return;
    }
    SkippedCodes skipped;
    Result<ShiftCodeList> codes = ParseCodeListReply(entry->replyText, &skipped);
    if (!codes) {
        log->Warn(codeListCachePath.string() + ": " + codes.error());
        return;
    }
    if (skipped.count > 0) {
        log->Warn(codeListCachePath.string() + ": " + skipped.Text());
    }
    shiftCodes = std::move(*codes);
    shownReplyText_ = std::move(entry->replyText);
    shownEtag_ = std::move(entry->etag);
    freshness_ = ListFreshness{.fetchedAt = entry->fetchedAt, .fromCache = true, .lastAttemptFailed = false};
    DisplayShiftCodes();
    ShowListFreshness();
}

void AppManager::CodeListFetched(const std::string& replyText, const std::string& etag) {
    shownReplyText_ = replyText;
    shownEtag_ = etag;
    StoreList(Now());
}

void AppManager::CodeListUnchanged() {
    // The list on screen is the service's current one: as good as a fetch, with nothing new to tell.
    StoreList(Now());
}

void AppManager::StoreList(DateTime at) {
    freshness_ = ListFreshness{.fetchedAt = at, .fromCache = false, .lastAttemptFailed = false};
    offerRetry_ = false;
    // Only a convenience for the next start: a failed write is logged, the list is still good.
    if (const Status written = CodeListCache(codeListCachePath).Write(shownReplyText_, at, shownEtag_);
        !written) {
        log->Warn(written.error());
    }
    ShowListFreshness();
}

std::string AppManager::ShownListEtag() const {
    return freshness_.fetchedAt ? shownEtag_ : std::string();
}

bool AppManager::HasListToShow() const {
    return freshness_.fetchedAt.has_value();
}

void AppManager::ShowSavedList() {
    HideLoadingPanel();
    offerRetry_ = true;
    ShowListFreshness();
}

void AppManager::RetryFromBand() {
    if (api->requestInProgress) {
        return;
    }
    api->retryCount = 0;
    Refresh();
}

void AppManager::CodeListFetchFailed() {
    freshness_.lastAttemptFailed = true;
    ShowListFreshness();
}

void AppManager::ShowListFreshness() {
    const DateTime now = Now();
    const bool retry = offerRetry_ && freshness_.lastAttemptFailed && HasListToShow();
    listStatusBand->Show(ListFreshnessText(freshness_, now, LocalUtcOffset(now)),
                         retry ? ListStatusBand::Retry::Offered : ListStatusBand::Retry::Hidden);
}

void AppManager::ListReleasedPastTop(float distance) {
    if (distance < settings.pullToRefreshDistance || api->requestInProgress) {
        return;
    }
    api->retryCount = 0;
    Refresh();
}

DateTime AppManager::Now() const {
    return environment->utcNow();
}

void AppManager::ShowCodeDialog(std::shared_ptr<const ShiftCode> code) {
    codeDialogBox->ShowCodeDialog(std::move(code));
}

void AppManager::ShowNewCodeDialog() {
    codeDialogBox->ShowNewCodeDialog();
}

void AppManager::ShowAdminNotificationDialog() {
    codeDialogBox->ShowAdminNotificationDialog();
}

void AppManager::DisplayShiftCodes() {
    SortShiftCodes();
    codeList_->ShowRows();
}

float AppManager::HeightOfCodePanel() const {
    return codeList_ != nullptr ? codeList_->View().HeightOfCodePanel() : 0.0f;
}

// A switch changed a filter: the guide gives way to the list, the file keeps the choice, and the
// rows follow it.
void AppManager::FilterSwitched(SavedData::Filter filter, bool shown) {
    savedData->SetFilter(filter, shown);
    HideUserGuide();
    SaveData();
    DisplayShiftCodes();
}

void AppManager::UsedMarksChanged() {
    DisplayShiftCodes();
    SaveData();
}

// --- end of code list ----------------------------------------------------------------------

void AppManager::OpenAddress(const std::string& address) {
    kf::OpenAddress(*urlOpener, *log, address);
}

void AppManager::OpenRedeemSite() {
    OpenAddress(settings.redemptionUrl);
}
void AppManager::OpenPaidPlayStore() {
    OpenAddress(settings.paidPlayStoreUrl);
}
void AppManager::OpenFreePlayStore() {
    OpenAddress(settings.freePlayStoreUrl);
}
void AppManager::ShowUserGuide() {
    OpenAddress(settings.userGuideUrl);
}
void AppManager::SendEmail() {
    OpenAddress(SupportMailAddress(settings.contactEmail, application->version));
}

void AppManager::PlayClickSound() {
    clickQue.Play(*audioSource, GetScene().GetRandom(), GetScene().GetClock().TimeScale());
}

void AppManager::ShowRatingDialog() {
    feedbackManager->ShowRatingDialog();
}

void AppManager::HideUserGuide() {
    userGuideScrollView->SetActive(false);
    shiftCodesScrollContent->SetActive(true);
}

void AppManager::ShowLoadingPanel() {
    loadingPanel->SetActive(true);
}

void AppManager::HideLoadingPanel() {
    loadingPanel->SetActive(false);
}

void AppManager::SlideMenuShown() {
    HideUserGuide();
}

void AppManager::SlideMenuHidden() {
    const bool guideOnScreen = userGuideScrollView->ActiveInHierarchy();
    toggleButtonText->SetMenuState(guideOnScreen ? MenuButtonState::HIDE_USER_GUIDE
                                                 : MenuButtonState::SHOW_MENU);
}

void AppManager::Quit() {
    application->Quit();
}

void AppManager::SaveData() {
    const Status written = SaveFile(savePath).Write(savedData->ToJson());
    if (written) {
        return;
    }
    log->Error(std::string(texts::kErrorSavingLog) + written.error());
    ShowErrorAlert(texts::kUnableToSaveTitle, written.error());
}

void AppManager::LoadData() {
    const SaveFile file(savePath);
    if (!file.Exists()) {
        return;  // a fresh install keeps the packaged values
    }
    const Result<std::string> text = file.Read();
    if (!text) {
        // Keep what is there out of the way of the saves that follow, so it can still be recovered.
        if (const Status moved = file.MoveAside(); !moved) {
            log->Warn(moved.error());
        }
        ShowErrorAlert(texts::kUnreadableSaveTitle, text.error());
        return;
    }
    if (const Status taken = savedData->OverwriteFromJson(*text); !taken) {
        log->Warn(std::string(texts::kJsonOverwriteLog) + taken.error());
        if (const Status moved = file.MoveAside(); !moved) {
            log->Warn(moved.error());
        }
        StartTask(ClearAllData());
        return;
    }
    if (savedData->version != application->version) {
        StartTask(ClearAllData());
    }
}

engine::Task AppManager::ClearAllData() {
    // Resumes once the deletion's first attempt has ended, also when it failed and retries.
    co_await StartTask(api->DeleteSession());
    const SaveFile file(savePath);
    if (const Status deleted = file.Delete(); !deleted) {
        log->Warn(deleted.error());
    }
    if (const Status deleted = CodeListCache(codeListCachePath).Delete(); !deleted) {
        log->Warn(deleted.error());
    }
    shownEtag_.clear();
    savedData->Clear(application->version);
    SaveData();
    log->Print(std::string(texts::kDataClearedLog));
}

void AppManager::ShowErrorAlert(std::string_view title, const std::string& description) {
    ShowAlert(OneButtonAlert(
        title, description, texts::kOk, [](Alert& dialog) { dialog.Hide(); }, texts::kDialogHeight));
}

Alert* AppManager::ShowAlert(AlertContent content) {
    engine::GameObject& instance = GetScene().Instantiate(alertPrefab, *canvas);
    auto* dialog = instance.GetComponent<DisplayAlert>();
    if (dialog == nullptr) {
        GetScene().Destroy(instance);
        return nullptr;
    }
    if (dialog->Show(std::move(content)) != ShowOutcome::Shown) {
        return nullptr;
    }
    // The dialogs this controller made, for the back key; the ones gone since are dropped.
    std::erase_if(shownAlerts_, [](const engine::Ref<DisplayAlert>& shown) { return !shown; });
    shownAlerts_.emplace_back(*dialog);
    return dialog;
}

}  // namespace kf
