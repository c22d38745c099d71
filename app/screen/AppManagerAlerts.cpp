// The controller's push alerts, alert credits and advert triggers: the push client's check and
// handlers, the four subscription tasks, incoming messages, the alerts switch, the credit offer,
// and the launch and return counts that ask the advert manager for an interstitial.
#include <string>

#include "app/ads/AdsManager.h"
#include "app/alerts/AlertTexts.h"
#include "app/model/Log.h"
#include "app/screen/AppManager.h"
#include "app/screen/AppTexts.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Ref.h"
#include "platform/notify/DesktopNotifier.h"

namespace kf {
namespace {

AlertButton Hides() {
    return {std::string(alert_texts::kNotNow), [](Alert& dialog) { dialog.Hide(); }};
}

}  // namespace

// --- Push client ---------------------------------------------------------------------------

void AppManager::StartPushCheck() {
    // The client reports the end of its check from its Poll, on this thread, so the flag and the
    // handlers below are only ever touched here. A controller gone by then is not called.
    const engine::Ref<AppManager> self(*this);
    push->CheckDependencies([self](platform::PushDependencyStatus status) {
        if (self) {
            self->DependenciesChecked(status);
        }
    });
}

void AppManager::DependenciesChecked(platform::PushDependencyStatus status) {
    if (status != platform::PushDependencyStatus::Available) {
        firebaseReady = false;
        log->Print(std::string(alert_texts::kDependenciesFailedLog) +
                   std::string(platform::PushDependencyStatusName(status)));
        return;
    }
    push->Initialise();
    firebaseReady = true;
    const engine::Ref<AppManager> self(*this);
    push->AddTokenHandler([self](const std::string& received) {
        if (self) {
            self->OnTokenReceived(received);
        }
    });
    push->AddMessageHandler([self](const platform::PushMessage& message) {
        if (self) {
            self->OnMessageReceived(message);
        }
    });
}

void AppManager::OnTokenReceived(const std::string& receivedToken) {
    token = receivedToken;
}

void AppManager::OnMessageReceived(const platform::PushMessage& message) {
    SavedData::Count(savedData->timesNotified);
    savedData->ratingRequestMade = false;
    if (!message.opened && !message.title.empty() && !message.body.empty()) {
        ShowAlert({.title = message.title,
                   .body = message.body,
                   .ok = {std::string(texts::kOk),
                          [this](Alert& dialog) {
                              dialog.Hide();
                              Refresh();
                          }},
                   .no = std::nullopt,
                   .height = texts::kDialogHeight});
    }
    // Behind another window the app goes unseen: the desktop shows the message as well.
    if (!windowFocused && !message.opened && !message.title.empty()) {
        notifier->Notify(message.title, message.body);
    }
    SaveData();
    Refresh();
}

// --- Subscriptions -------------------------------------------------------------------------

// Per-frame: one pair of tasks of each direction at a time follows the alerts switch.
void AppManager::KeepSubscriptionsInLine() {
    if (savedData->wantsNotifications && !subscribing) {
        subscribing = true;
        StartTask(SubscribeToCodesWhenReady());
        StartTask(SubscribeToMarketingWhenReady());
    }
    if (!savedData->wantsNotifications && !unsubscribing) {
        unsubscribing = true;
        StartTask(UnsubscribeFromCodesWhenReady());
        StartTask(UnsubscribeFromMarketingWhenReady());
    }
}

std::string AppManager::DebugMarketingTopic() const {
    return std::string(alert_texts::kDebugTopicPrefix) + settings.marketingTopic;
}

engine::Task AppManager::SubscribeToCodesWhenReady() {
    subscribing = true;
    while (!firebaseReady) {
        co_await engine::WaitSeconds(kPushPollSeconds);
    }
    if (!savedData->subscribedCodes) {
        push->Subscribe(settings.codesTopic);
        if (settings.debugPush) {
            push->Subscribe(settings.debugTopic);
        }
        savedData->subscribedCodes = true;
        SaveData();
        log->Print(std::string(alert_texts::kSubscribedLog) + settings.codesTopic);
        if (settings.debugPush) {
            log->Print(std::string(alert_texts::kSubscribedLog) + settings.debugTopic);
        }
    }
    subscribing = false;
}

engine::Task AppManager::UnsubscribeFromCodesWhenReady() {
    unsubscribing = true;
    while (!firebaseReady) {
        co_await engine::WaitSeconds(kPushPollSeconds);
    }
    if (savedData->subscribedCodes) {
        push->Unsubscribe(settings.codesTopic);
        if (settings.debugPush) {
            push->Unsubscribe(settings.debugTopic);
        }
        savedData->subscribedCodes = false;
        SaveData();
        log->Print(std::string(alert_texts::kUnsubscribedLog) + settings.codesTopic);
        if (settings.debugPush) {
            log->Print(std::string(alert_texts::kUnsubscribedLog) + settings.debugTopic);
        }
    }
    unsubscribing = false;
}

engine::Task AppManager::SubscribeToMarketingWhenReady() {
    if (savedData->subscribedMarketing) {
        co_return;  // tested once, when the task starts
    }
    while (!firebaseReady) {
        co_await engine::WaitSeconds(kPushPollSeconds);
    }
    push->Subscribe(settings.marketingTopic);
    if (settings.debugPush) {
        push->Subscribe(DebugMarketingTopic());
    }
    savedData->subscribedMarketing = true;
    SaveData();
    log->Print(std::string(alert_texts::kSubscribedLog) + settings.marketingTopic);
    if (settings.debugPush) {
        log->Print(std::string(alert_texts::kSubscribedLog) + DebugMarketingTopic());
    }
}

engine::Task AppManager::UnsubscribeFromMarketingWhenReady() {
    if (!savedData->subscribedMarketing) {
        co_return;  // tested once, when the task starts
    }
    while (!firebaseReady) {
        co_await engine::WaitSeconds(kPushPollSeconds);
    }
    push->Unsubscribe(settings.marketingTopic);
    if (settings.debugPush) {
        push->Unsubscribe(DebugMarketingTopic());
    }
    savedData->subscribedMarketing = false;
    SaveData();
    log->Print(std::string(alert_texts::kUnsubscribedLog) + settings.marketingTopic);
    if (settings.debugPush) {
        log->Print(std::string(alert_texts::kUnsubscribedLog) + DebugMarketingTopic());
    }
}

// --- Alert credits -------------------------------------------------------------------------

void AppManager::ToggleNotifications() {
    // Saved with the next save; the subscription tasks follow from the next frame.
    savedData->wantsNotifications = !savedData->wantsNotifications;
}

void AppManager::OfferNotificationCredit() {
    if (savedData->notificationCredit < settings.maxAlertsAvailable) {
        ShowAlert({.title = std::string(alert_texts::kOfferTitle),
                   .body = std::string(alert_texts::kOfferBody),
                   .ok = {std::string(alert_texts::kOfferYes),
                          [this](Alert&) { adsManager->DisplayRewardedVideoAd(); }},
                   .no = Hides(),
                   .height = texts::kDialogHeight});
        return;
    }
    ShowAlert({.title = std::string(alert_texts::kLimitTitle),
               .body = std::string(alert_texts::kLimitBodyStart) +
                       std::to_string(settings.maxAlertsAvailable) + std::string(alert_texts::kLimitBodyEnd),
               .ok = {std::string(alert_texts::kLimitYes), [this](Alert&) { OpenPaidPlayStore(); }},
               .no = Hides(),
               .height = texts::kDialogHeight});
}

void AppManager::GiveNotificationCredit() {
    SavedData::Count(savedData->notificationCredit);
    SaveData();
    const int credits = savedData->notificationCredit;
    ShowAlert({.title = std::string(alert_texts::kAwardedTitle),
               .body = credits == 1 ? std::string(alert_texts::kAwardedOneBody)
                                    : std::string(alert_texts::kAwardedBodyStart) + std::to_string(credits) +
                                          std::string(alert_texts::kAwardedBodyEnd),
               .ok = {std::string(texts::kOk), [](Alert& dialog) { dialog.Hide(); }},
               .no = std::nullopt,
               .height = texts::kDialogHeight});
}

// --- Advert triggers -----------------------------------------------------------------------

// Start-up, after the launch was counted, and every regain of focus (whether or not the count
// grew): an interstitial once `count` reaches `threshold`; the advert manager runs the wait.
void AppManager::AskForInterstitial(std::int32_t count, int threshold) {
    if (count >= threshold) {
        adsManager->DisplayVideoAdAfterSec(adsManager->settings.secondsToTriggerLaunchAd);
    }
}

}  // namespace kf
