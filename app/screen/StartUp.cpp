#include "StartUp.h"

#include <cassert>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "app/ads/AdsManager.h"
#include "app/model/Alert.h"
#include "app/model/Log.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/AppEnvironment.h"
#include "app/screen/AppTexts.h"
#include "app/screen/CodeListController.h"
#include "app/screen/PushAlerts.h"
#include "app/screen/SaveKeeper.h"
#include "app/ui/AdminConfiguration.h"
#include "app/ui/FeedbackManager.h"
#include "app/ui/Theme.h"
#include "common/DateTime.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "platform/push/PushClient.h"

namespace kf {
namespace {

constexpr int kFramesPerSecond = 60;

}  // namespace

// Set-up: runs when the screen is built, before anything of it starts.
void StartUp::Awake() {
    assert(parts_.environment != nullptr && parts_.application != nullptr && parts_.log != nullptr &&
           parts_.savedData != nullptr && parts_.push != nullptr && parts_.saves != nullptr &&
           parts_.list != nullptr && parts_.pushAlerts != nullptr && parts_.dialogs != nullptr &&
           parts_.ads != nullptr && parts_.feedback != nullptr && parts_.pushListeners != nullptr &&
           "the scene builder wires the start-up");
    parts_.log->enabled = parts_.environment->settings.appManager.debugLogs || Log::DebugRequested();
    parts_.application->SetTargetFrameRate(kFramesPerSecond);
    SetUpTheme();
}

void StartUp::Start() {
    SavedData& saved = *parts_.savedData;
    parts_.list->ShiftCodes().clear();
    parts_.list->HideUserGuide();
    parts_.saves->LoadData();

    SavedData::Count(saved.timesLaunched);
    parts_.saves->SaveData();
    parts_.list->InitListSwitches();

    if (!saved.consent) {
        ShowNotice(
            texts::kTermsTitle, std::string(texts::kTermsBody), texts::kTermsButton,
            [this](Alert&) { AcceptTerms(); }, texts::kDialogHeight);
        return;  // nothing else runs until the user has agreed
    }
    StartWithConsent();
}

void StartUp::StartWithConsent() {
    SavedData& saved = *parts_.savedData;
    parts_.pushAlerts->StartPushCheck();
    parts_.pushListeners->SetActive(true);
    parts_.ads->InitAds();
    parts_.list->ShowCachedList();
    parts_.list->Refresh();

    if (saved.firstLaunch) {
        alertShowing_ = true;
        ShowNotice(
            texts::kUpdatedTitle, std::string(texts::kUpdatedBody), texts::kOk,
            [this](Alert& notice) {
                notice.Hide();
                parts_.savedData->firstLaunch = false;
                parts_.saves->SaveData();
            },
            texts::kDialogHeight);
    }

    SavedData::Count(saved.launchAdCount);
    parts_.saves->SaveData();
    AskForInterstitial(saved.launchAdCount, parts_.ads->settings.timesLaunchedBeforeAd);
}

void StartUp::ShowNotice(std::string_view title, std::string body, std::string_view button,
                         std::function<void(Alert&)> action, int height) {
    parts_.dialogs->ShowAlert({.title = std::string(title),
                               .body = std::move(body),
                               .ok = {std::string(button), std::move(action)},
                               .no = std::nullopt,
                               .height = height});
}

void StartUp::AcceptTerms() {
    parts_.push->SetTokenRegistrationOnInit(true);
    alertShowing_ = true;
    ShowNotice(
        texts::kWelcomeTitle, std::string(texts::kWelcomeBody), texts::kWelcomeButton,
        [this](Alert& welcome) { ConfirmWelcome(welcome); }, texts::kWelcomeDialogHeight);
}

void StartUp::ConfirmWelcome(Alert& welcome) {
    welcome.Hide();
    alertShowing_ = false;
    parts_.savedData->consent = true;
    parts_.savedData->wantsNotifications = true;
    parts_.saves->SaveData();
    // Everything on the screen is made anew, and start-up runs again with consent.
    GetScene().RequestReload();
}

void StartUp::OnApplicationFocus(bool hasFocus) {
    if (!parts_.savedData->consent) {
        return;
    }
    if (hasFocus) {
        FocusGained();
    } else {
        FocusLost();
    }
}

void StartUp::FocusLost() {
    SavedData::Count(parts_.savedData->timesLostFocus);
    parts_.savedData->timeLostFocus = common::FormatDateText(parts_.environment->utcNow());
    parts_.saves->SaveData();
}

void StartUp::FocusGained() {
    SavedData& saved = *parts_.savedData;
    // No recorded loss (empty) means nothing to compare with; an unreadable text counts as the
    // cleared value, that is a very long absence.
    const std::optional<common::DateTime> lostAt = saved.TimeLostFocusDateTime();
    if (!lostAt) {
        return;
    }
    const auto away = std::chrono::duration_cast<common::TimeSpan>(std::chrono::duration<double>(
        static_cast<double>(parts_.environment->settings.appManager.secondsAwayBeforeRefresh)));
    if (parts_.environment->utcNow() > *lostAt + away) {
        SavedData::Count(saved.focusAdCount);
        parts_.saves->SaveData();
        parts_.list->Refresh();
    }
    SavedData::Count(saved.timesGotFocus);  // reaches the file with the next save
    RequestRatingIfEligible();
    AskForInterstitial(saved.focusAdCount, parts_.ads->settings.timesFocusedBeforeAd);
}

// The rating fields reach the file with the next save.
void StartUp::RequestRatingIfEligible() {
    if (!parts_.feedback->EligibleForRatingRequest()) {
        return;
    }
    parts_.feedback->ShowRatingDialog();
    SavedData::Count(parts_.savedData->ratingRequestNumber);
    parts_.savedData->ratingRequestMade = true;
}

// After the launch was counted, and every regain of focus (whether or not the count grew): an
// interstitial once `count` reaches `threshold`; the advert manager runs the wait.
void StartUp::AskForInterstitial(std::int32_t count, int threshold) {
    if (count >= threshold) {
        parts_.ads->DisplayVideoAdAfterSec(parts_.ads->settings.secondsToTriggerLaunchAd);
    }
}

void StartUp::SetUpTheme() {
    const AppManagerSettings& settings = parts_.environment->settings.appManager;
    // The administrator's installation says so in its window title and recent-apps entry, so that
    // it is not taken for a user's beside it.
    std::optional<std::string> label;
    if (HasAdminConfiguration(parts_.environment->config)) {
        label = parts_.application->productName + std::string(texts::kAdministratorSuffix);
    }
    Theme::SetupAndroidTheme(Theme::ToARGB(settings.themePrimary), Theme::ToARGB(settings.themeDark),
                             std::move(label), *parts_.application, parts_.androidBridge, *parts_.log);
}

}  // namespace kf
