/*
 * Runs the main screen: it loads and saves the persistent data, asks for consent, fetches the
 * codes, redraws their list and opens alert dialogs. Awake gathers the services and builds the
 * list; Start loads the save file and then either stops at the terms or starts a refresh. Agreeing
 * leads through AcceptTerms to ConfirmWelcome, which saves the consent and reloads the scene so
 * that Start runs again. Filters, counters and focus times live in the shared savedData, and
 * SaveData writes all of it to one file.
 */
#include "AppManager.h"

#include <chrono>
#include <utility>

#include "app/app/AppTexts.h"
#include "app/app/ToggleSwitch.h"
#include "app/dialogs/CodeDialogBox.h"
#include "app/model/Log.h"
#include "app/ui/DisplayAlert.h"
#include "app/ui/SlideMenu.h"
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

// The fixed part of the subject is already percent-encoded. The address and the version are
// appended unchanged, so neither may contain characters that need encoding.
std::string AppManager::SupportMailAddress(std::string_view contactEmail, std::string_view version) {
    std::string address = "mailto:";
    address += contactEmail;
    address += "?Subject=Keyfinch:%20BL3%20(Free)%20-%20Build:%20";
    address += version;
    return address;
}

// Set-up: runs when the component is created, before anything else of the screen starts.
void AppManager::Awake() {
    environment_ = &Service<AppEnvironment>();
    savedData = &Service<SavedData>();
    log_ = &Service<Log>();
    urlOpener_ = &Service<platform::UrlOpener>();

    application_ = &Service<engine::Application>();

    log_->enabled = settings.debugLogs || Log::DebugRequested();
    savePath = std::filesystem::path(application_->persistentDataPath) / kSaveFileName;
    application_->SetTargetFrameRate(kFramesPerSecond);
    // Comes last because the list takes savedData, the log and the environment's clock, which are
    // fetched above.
    SetUpCodeList();
}

void AppManager::Start() {
    shiftCodes.clear();
    HideUserGuide();
    // Loading overwrites savedData, so it has to come before the launch is counted: with 4 in the
    // file, 5 is written back. The switches are set later still, so that they show the loaded
    // filters.
    LoadData();

    ++savedData->timesLaunched;
    SaveData();
    InitListSwitches();

    if (!savedData->consent) {
        ShowAlert(OneButtonAlert(
            texts::kTermsTitle, Text(texts::kTermsBody), texts::kTermsButton,
            [this](Alert&) { AcceptTerms(); }, texts::kDialogHeight));
        return;  // nothing else runs until the user has agreed
    }

    Refresh();

    if (savedData->firstLaunch) {
        alertShowing = true;
        ShowAlert(OneButtonAlert(
            texts::kUpdatedTitle, Text(texts::kUpdatedBody), texts::kOk,
            [this](Alert& notice) {
                notice.Hide();
                // Cleared only when the user presses the button; if the app ends with the notice
                // still open, it appears again at the next launch.
                savedData->firstLaunch = false;
                SaveData();
            },
            texts::kDialogHeight));
    }

    // Reached only with consent, so launches that stop at the terms count in timesLaunched but not
    // here. Showing an advert sets it back to 0.
    ++savedData->launchAdCount;
    SaveData();
}

void AppManager::AcceptTerms() {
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
    // Must come before the reload: the new Start loads the file over savedData, and unsaved
    // consent would be lost and the terms shown again.
    SaveData();
    // Everything on the screen is made anew, and start-up runs again with consent.
    GetScene().RequestReload();
}

void AppManager::Update() {
    if (Service<engine::Input>().BackWentDown()) {
        BackButtonPressed();
    }
    // Both texts are derived from the flag on every update, so code that changes
    // wantsNotifications need not refresh them.
    const bool alertsOn = savedData->wantsNotifications;
    if (alertsStatusText != nullptr) {
        alertsStatusText->SetText(Text(alertsOn ? texts::kAlertsOnStatus : texts::kAlertsOffStatus));
    }
    if (toggleAlertsButtonText != nullptr) {
        toggleAlertsButtonText->SetText(Text(alertsOn ? texts::kDisableAlerts : texts::kEnableAlerts));
    }
}

void AppManager::OnApplicationFocus(bool hasFocus) {
    // Before consent, focus changes are neither counted nor saved, and they cannot start a
    // refresh.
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
    ++savedData->timesLostFocus;
    // Recorded in UTC because FocusGained compares it with utcNow.
    savedData->timeLostFocus = FormatDateText(environment_->utcNow());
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
    // The limit itself does not count as away. With 300 seconds configured and focus lost at
    // 12:00:00, a return at 12:05:00 does nothing, while one at 12:05:01 raises the advert
    // counter, saves and refreshes.
    if (environment_->utcNow() > *lostAt + away) {
        ++savedData->focusAdCount;
        SaveData();
        Refresh();
    }
    ++savedData->timesGotFocus;  // reaches the file with the next save
}

void AppManager::BackButtonPressed() {
    // The first open thing closes: the menu, then the dialogs.
    auto open = [](const engine::GameObject* root) { return root != nullptr && root->ActiveInHierarchy(); };
    // Each branch returns, so one press closes one thing and a further press is needed for
    // whatever lies behind it.
    if (slideMenu != nullptr && slideMenu->shown) {
        slideMenu->Hide();
        return;
    }
    if (codeDialogBox != nullptr) {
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
    }
    // The app quits only when neither the menu, a code or administrator dialog, nor an alert is
    // open.
    if (!AnyAlertOpen()) {
        Quit();
    }
    // An open alert dialog is closed only by its own buttons.
}

bool AppManager::AnyAlertOpen() const {
    // Inactive dialogs are searched too. One whose destruction has begun no longer counts, even
    // though the scene can still find its object.
    for (const DisplayAlert* dialog : GetScene().FindComponents<DisplayAlert>(engine::Include::Inactive)) {
        if (!dialog->GetGameObject().IsBeingDestroyed()) {
            return true;
        }
    }
    return false;
}

void AppManager::Refresh() {
    // Guards every caller at once: without consent, or on a screen with no api, nothing is
    // fetched.
    if (!savedData->consent || api == nullptr) {
        return;
    }
    StartTask(api->GetShiftCodes());
}

// --- Code list ---------------------------------------------------------------------------

void AppManager::SetUpCodeList() {
    // Without a content object codeList_ stays null. The methods that use it check for that, so
    // sorting and drawing do nothing and the panel height is 0.
    if (shiftCodesScrollContent == nullptr) {
        return;
    }
    CodeListHost host;
    host.savedData = savedData;
    // Evaluated at each call, so the list follows a later change of adminMode. The callbacks
    // capture this, which holds because the manager owns the list that keeps them.
    host.adminMode = [this] { return adminMode ? AdminMode::On : AdminMode::Off; };
    host.now = environment_->utcNow;
    host.displayShiftCodes = [this] { DisplayShiftCodes(); };
    host.saveData = [this] { SaveData(); };
    // No click sound yet: the screen has no audio player.
    host.showCodeDialog = [this](std::shared_ptr<const ShiftCode> code) {
        // Checked when a code is opened and not during set-up, so the dialog box may be assigned
        // after Awake.
        if (codeDialogBox != nullptr) {
            codeDialogBox->ShowCodeDialog(std::move(code));
        }
    };
    // The administrator rows' dialogs (code editor for a new code, push sender) and the advert
    // manager come with the administrator's tools and the adverts.
    codeList_ = std::make_unique<CodeList>(shiftCodes, *shiftCodesScrollContent, codeListTemplates,
                                           CodeListLayout{settings.codeSpacing, settings.extraScrollHeight},
                                           std::move(host), *log_, *this);
}

// The switches show the saved filters; no handler runs.
void AppManager::InitListSwitches() {
    const auto init = [](ToggleSwitch* toggle, bool on) {
        // A screen may leave out either switch; the saved filter still applies.
        if (toggle != nullptr) {
            if (on) {
                toggle->InitOn();
            } else {
                toggle->InitOff();
            }
        }
    };
    init(showExpired, savedData->showExpiredSwitch);
    init(showUsed, savedData->showUsedSwitch);
}

void AppManager::SortShiftCodes() {
    if (codeList_ != nullptr) {
        codeList_->SortShiftCodes(settings.sortByDate ? SortOrder::ByDiscoveryDate : SortOrder::ByGroup);
    }
}

void AppManager::DisplayShiftCodes() {
    // Sorted before the rows are shown, so they appear in the order that sortByDate selects: by
    // discovery date when true, otherwise by group.
    SortShiftCodes();
    if (codeList_ != nullptr) {
        codeList_->ShowRows();
    }
}

float AppManager::HeightOfCodePanel() const {
    return codeList_ != nullptr ? codeList_->View().HeightOfCodePanel() : 0.0f;
}

// The four filter handlers work alike: store the flag, save, bring the list back in place of the
// guide and redraw. The flag must change before the redraw, because the list works from the same
// savedData object.
void AppManager::ShowUsedCodesEnabled() {
    savedData->showUsedSwitch = true;
    SaveData();
    HideUserGuide();
    DisplayShiftCodes();
}

void AppManager::ShowUsedCodesDisabled() {
    savedData->showUsedSwitch = false;
    HideUserGuide();
    SaveData();
    DisplayShiftCodes();
}

void AppManager::ShowExpiredCodesEnabled() {
    savedData->showExpiredSwitch = true;
    HideUserGuide();
    SaveData();
    DisplayShiftCodes();
}

void AppManager::ShowExpiredCodesDisabled() {
    savedData->showExpiredSwitch = false;
    HideUserGuide();
    SaveData();
    DisplayShiftCodes();
}

// --- end of code list ----------------------------------------------------------------------

void AppManager::OpenAddress(const std::string& address) {
    // A failed open is logged as a warning and the user gets no dialog, unlike a failed save.
    if (const Status opened = urlOpener_->Open(address); !opened) {
        log_->Warn("Couldn't open " + address + ": " + opened.error());
    }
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
    OpenAddress(SupportMailAddress(settings.contactEmail, application_->version));
}

// Also turns the list content back on, so the filter handlers, the menu and Start can call it
// without knowing whether the guide was open.
void AppManager::HideUserGuide() {
    if (userGuideScrollView != nullptr) {
        userGuideScrollView->SetActive(false);
    }
    if (shiftCodesScrollContent != nullptr) {
        shiftCodesScrollContent->SetActive(true);
    }
}

void AppManager::ShowLoadingPanel() {
    if (loadingPanel != nullptr) {
        loadingPanel->SetActive(true);
    }
}

void AppManager::HideLoadingPanel() {
    if (loadingPanel != nullptr) {
        loadingPanel->SetActive(false);
    }
}

void AppManager::SlideMenuShown() {
    HideUserGuide();
}

void AppManager::SlideMenuHidden() {
    if (toggleButtonText == nullptr) {
        return;
    }
    // The button's state is worked out from what is visible now, so it is right whether or not the
    // guide was closed while the menu was open.
    const bool guideOnScreen = userGuideScrollView != nullptr && userGuideScrollView->ActiveInHierarchy();
    toggleButtonText->SetMenuState(guideOnScreen ? MenuButtonState::HIDE_USER_GUIDE
                                                 : MenuButtonState::SHOW_MENU);
}

void AppManager::Quit() {
    application_->Quit();
}

void AppManager::SaveData() {
    // Writes the whole of savedData each time, so a save for one field also stores any other
    // pending change, such as the timesGotFocus count. Failure is logged and shown; the error
    // dialog does not save in turn, so a failing disk cannot cause a loop.
    const Status written = SaveFile(savePath).Write(savedData->ToJson());
    if (written) {
        return;
    }
    log_->Error(std::string(texts::kErrorSavingLog) + written.error());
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
            log_->Warn(moved.error());
        }
        ShowErrorAlert(texts::kUnreadableSaveTitle, text.error());
        return;
    }
    if (const Status taken = savedData->OverwriteFromJson(*text); !taken) {
        log_->Warn(std::string(texts::kJsonOverwriteLog) + taken.error());
        // Must come before ClearAllData, which deletes whatever is at savePath; in the other order
        // the unreadable text could not be recovered.
        if (const Status moved = file.MoveAside(); !moved) {
            log_->Warn(moved.error());
        }
        StartTask(ClearAllData());
        return;
    }
    // Any difference counts, so a file from a newer build is cleared just like one from an older
    // build.
    if (savedData->version != application_->version) {
        StartTask(ClearAllData());
    }
}

engine::Task AppManager::ClearAllData() {
    // The session is deleted while savedData still holds its old values, and the wait keeps Clear
    // from running before that first attempt is over.
    if (api != nullptr) {
        // Resumes once the deletion's first attempt has ended, also when it failed and retries.
        co_await StartTask(api->DeleteSession());
    }
    const SaveFile file(savePath);
    // Only a warning, because the save below writes to the same path again.
    if (const Status deleted = file.Delete(); !deleted) {
        log_->Warn(deleted.error());
    }
    // Cleared before saving, so that the new file holds the reset values and not the old ones.
    savedData->Clear(application_->version);
    SaveData();
    log_->Print(std::string(texts::kDataClearedLog));
}

void AppManager::ShowErrorAlert(std::string_view title, const std::string& description) {
    ShowAlert(OneButtonAlert(
        title, description, texts::kOk, [](Alert& dialog) { dialog.Hide(); }, texts::kDialogHeight));
}

// Returns the dialog only if it was really shown. A null result means that the template or canvas
// is missing, that the template has no DisplayAlert, or that Show reported another outcome.
Alert* AppManager::ShowAlert(AlertContent content) {
    if (!alertPrefab.Valid() || canvas == nullptr) {
        log_->Error("No alert template: " + content.title);
        return nullptr;
    }
    engine::GameObject& instance = GetScene().Instantiate(alertPrefab, *canvas);
    auto* dialog = instance.GetComponent<DisplayAlert>();
    if (dialog == nullptr) {
        // Removes the copy just made, which would otherwise stay on the canvas with nothing to
        // fill or close it.
        GetScene().Destroy(instance);
        return nullptr;
    }
    // The content is moved into the dialog here, so it must not be read after this call; the log
    // line above uses the title while it is still intact.
    const ShowOutcome outcome = dialog->Show(std::move(content));
    return outcome == ShowOutcome::Shown ? dialog : nullptr;
}

}  // namespace kf
