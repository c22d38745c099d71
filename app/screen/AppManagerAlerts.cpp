// The controller's push alerts, alert credits and advert triggers: the push client's check and
// handlers, the four subscription tasks, incoming messages, the alerts switch, the credit offer,
// and the launch and return counts that ask the advert manager for an interstitial.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/ads/AdsManager.h"
#include "app/alerts/AlertTexts.h"
#include "app/alerts/PushCheck.h"
#include "app/model/Log.h"
#include "app/screen/AppManager.h"
#include "app/screen/AppTexts.h"
#include "app/ui/DisplayAlert.h"
#include "app/ui/SlideMenu.h"
#include "engine/core/Application.h"
#include "engine/core/Awaitables.h"
#include "engine/ui/Label.h"
#include "platform/notify/DesktopNotifier.h"

namespace kf {
namespace {

AlertButton Hides() {
    return {std::string(alert_texts::kNotNow), [](Alert& dialog) { dialog.Hide(); }};
}

}  // namespace

// --- Push client ---------------------------------------------------------------------------

void AppManager::StartPushCheck() {
    kf::StartPushCheck(*push, *log, *this, [this](platform::PushDependencyStatus status) {
        pushUnavailable = true;
        pushStatus = status;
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

void AppManager::NotificationClicked(const platform::Notification& notification) {
    application->RaiseWindow();
    // The message's dialog came up when the message arrived; shown again if it was closed since.
    const bool shown =
        std::any_of(shownAlerts_.begin(), shownAlerts_.end(), [&](const engine::Ref<DisplayAlert>& alert) {
            return alert && !alert->GetGameObject().IsBeingDestroyed() &&
                   alert->titleTMP->Text() == notification.title;
        });
    if (!shown && !notification.title.empty()) {
        ShowAlert({.title = notification.title,
                   .body = notification.body,
                   .ok = {std::string(texts::kOk), [](Alert& dialog) { dialog.Hide(); }},
                   .no = std::nullopt,
                   .height = texts::kDialogHeight});
    }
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

// The codes topic with its test topic, and the marketing topic with its test twin.
std::vector<std::string> AppManager::CodesTopics() const {
    std::vector<std::string> topics{settings.codesTopic};
    if (settings.debugPush) {
        topics.push_back(settings.debugTopic);
    }
    return topics;
}

std::vector<std::string> AppManager::MarketingTopics() const {
    std::vector<std::string> topics{settings.marketingTopic};
    if (settings.debugPush) {
        topics.push_back(std::string(alert_texts::kDebugTopicPrefix) + settings.marketingTopic);
    }
    return topics;
}

engine::Task AppManager::WaitForPushClient() {
    while (!firebaseReady) {
        co_await engine::WaitSeconds(kPushPollSeconds);
    }
}

// The calls are issued, the flag set and saved at once: the client carries them out whenever it is
// connected and reports nothing back.
void AppManager::ChangeSubscription(bool join, bool& subscribed, const std::vector<std::string>& topics) {
    for (const std::string& topic : topics) {
        if (join) {
            push->Subscribe(topic);
        } else {
            push->Unsubscribe(topic);
        }
    }
    subscribed = join;
    SaveData();
    const std::string_view line = join ? alert_texts::kSubscribedLog : alert_texts::kUnsubscribedLog;
    for (const std::string& topic : topics) {
        log->Print(std::string(line) + topic);
    }
}

engine::Task AppManager::SubscribeToCodesWhenReady() {
    subscribing = true;
    co_await WaitForPushClient();
    if (!savedData->subscribedCodes) {
        ChangeSubscription(true, savedData->subscribedCodes, CodesTopics());
    }
    subscribing = false;
}

engine::Task AppManager::UnsubscribeFromCodesWhenReady() {
    unsubscribing = true;
    co_await WaitForPushClient();
    if (savedData->subscribedCodes) {
        ChangeSubscription(false, savedData->subscribedCodes, CodesTopics());
    }
    unsubscribing = false;
}

// The marketing tasks test their flag once, when they start, and not again after waiting.
engine::Task AppManager::SubscribeToMarketingWhenReady() {
    if (savedData->subscribedMarketing) {
        co_return;
    }
    co_await WaitForPushClient();
    ChangeSubscription(true, savedData->subscribedMarketing, MarketingTopics());
}

engine::Task AppManager::UnsubscribeFromMarketingWhenReady() {
    if (!savedData->subscribedMarketing) {
        co_return;
    }
    co_await WaitForPushClient();
    ChangeSubscription(false, savedData->subscribedMarketing, MarketingTopics());
}

// --- Alert credits -------------------------------------------------------------------------

void AppManager::ToggleNotifications() {
    if (pushUnavailable) {
        // Switching would change nothing the user could notice: say why instead.
        const bool noBroker = pushStatus == platform::PushDependencyStatus::NotConfigured;
        ShowAlert({.title = std::string(alert_texts::kUnavailableTitle),
                   .body = std::string(noBroker ? alert_texts::kUnavailableNoBroker
                                                : alert_texts::kUnavailableNoLibrary),
                   .ok = {std::string(texts::kOk), [](Alert& dialog) { dialog.Hide(); }},
                   .no = std::nullopt,
                   .height = texts::kDialogHeight});
        return;
    }
    // Saved with the next save; the subscription tasks follow from the next frame.
    savedData->wantsNotifications = !savedData->wantsNotifications;
}

void AppManager::OfferNotificationCredit() {
    if (savedData->notificationCredit < settings.maxAlertsAvailable) {
        ShowAlert({.title = std::string(alert_texts::kOfferTitle),
                   .body = std::string(alert_texts::kOfferBody),
                   .ok = {std::string(alert_texts::kOfferYes),
                          [this](Alert& offer) {
                              if (auto* shown = dynamic_cast<DisplayAlert*>(&offer)) {
                                  creditOffer_ = engine::Ref<DisplayAlert>(*shown);
                              }
                              adsManager->DisplayRewardedVideoAd();
                          }},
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
    // The offer has done its job: after the award's OK the user is back at the list.
    if (creditOffer_ && !creditOffer_->GetGameObject().IsBeingDestroyed()) {
        creditOffer_->Hide();
    }
    creditOffer_ = engine::Ref<DisplayAlert>();
    if (slideMenu->shown) {
        slideMenu->Hide();
    }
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
