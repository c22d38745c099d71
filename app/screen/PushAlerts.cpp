#include "PushAlerts.h"

#include <cassert>
#include <string>
#include <string_view>

#include "app/alerts/AlertTexts.h"
#include "app/alerts/PushCheck.h"
#include "app/model/Log.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/AppTexts.h"
#include "app/screen/SaveKeeper.h"
#include "app/service/CodeServiceHost.h"
#include "engine/core/Application.h"
#include "engine/core/Awaitables.h"
#include "engine/ui/Label.h"

namespace kf {

void PushAlerts::Wire(const AppManagerSettings& settings, Parts parts) {
    settings_ = settings;
    parts_ = parts;
}

void PushAlerts::Awake() {
    assert(parts_.savedData != nullptr && parts_.log != nullptr && parts_.application != nullptr &&
           parts_.push != nullptr && parts_.notifier != nullptr && parts_.saves != nullptr &&
           parts_.dialogs != nullptr && parts_.list != nullptr && parts_.statusText != nullptr &&
           parts_.buttonText != nullptr && "the scene builder wires the push alerts");
}

void PushAlerts::Update() {
    // The label and the button always agree: without a working push client alerts are off, and
    // the button (which then explains why) offers to enable them. The switch keeps the user's
    // choice for a run where the client works.
    const bool alertsWork = parts_.savedData->wantsNotifications && !unavailable_;
    parts_.statusText->SetText(std::string(alertsWork ? texts::kAlertsOnStatus : texts::kAlertsOffStatus));
    parts_.buttonText->SetText(std::string(alertsWork ? texts::kDisableAlerts : texts::kEnableAlerts));
    KeepSubscriptionsInLine();
    if (std::optional<platform::Notification> clicked = parts_.notifier->TakeClicked()) {
        NotificationClicked(*clicked);
    }
}

void PushAlerts::StartPushCheck() {
    kf::StartPushCheck(*parts_.push, *parts_.log, *this, [this](platform::PushDependencyStatus status) {
        unavailable_ = true;
        status_ = status;
    });
}

void PushAlerts::OnTokenReceived(const std::string& receivedToken) {
    token_ = receivedToken;
}

void PushAlerts::OnMessageReceived(const platform::PushMessage& message) {
    SavedData& saved = *parts_.savedData;
    SavedData::Count(saved.timesNotified);
    saved.ratingRequestMade = false;
    if (!message.opened && !message.title.empty() && !message.body.empty()) {
        parts_.dialogs->ShowAlert({.title = message.title,
                                   .body = message.body,
                                   .ok = {std::string(texts::kOk),
                                          [this](Alert& dialog) {
                                              dialog.Hide();
                                              parts_.list->Refresh();
                                          }},
                                   .no = std::nullopt,
                                   .height = texts::kDialogHeight});
    }
    // Behind another window the app goes unseen: the desktop shows the message as well.
    if (!windowFocused_ && !message.opened && !message.title.empty()) {
        parts_.notifier->Notify(message.title, message.body);
    }
    parts_.saves->SaveData();
    parts_.list->Refresh();
}

void PushAlerts::NotificationClicked(const platform::Notification& notification) {
    parts_.application->RaiseWindow();
    // The message's dialog came up when the message arrived; shown again if it was closed since.
    if (!parts_.dialogs->Showing(notification.title) && !notification.title.empty()) {
        parts_.dialogs->ShowMessage(notification.title, notification.body);
    }
    parts_.list->Refresh();
}

// Per frame: one pair of tasks of each direction at a time follows the alerts switch.
void PushAlerts::KeepSubscriptionsInLine() {
    if (parts_.savedData->wantsNotifications && !subscribing_) {
        subscribing_ = true;
        StartTask(SubscribeToCodesWhenReady());
        StartTask(SubscribeToMarketingWhenReady());
    }
    if (!parts_.savedData->wantsNotifications && !unsubscribing_) {
        unsubscribing_ = true;
        StartTask(UnsubscribeFromCodesWhenReady());
        StartTask(UnsubscribeFromMarketingWhenReady());
    }
}

// The codes topic with its test topic, and the marketing topic with its test twin.
std::vector<std::string> PushAlerts::CodesTopics() const {
    std::vector<std::string> topics{settings_.codesTopic};
    if (settings_.debugPush) {
        topics.push_back(settings_.debugTopic);
    }
    return topics;
}

std::vector<std::string> PushAlerts::MarketingTopics() const {
    std::vector<std::string> topics{settings_.marketingTopic};
    if (settings_.debugPush) {
        topics.push_back(std::string(alert_texts::kDebugTopicPrefix) + settings_.marketingTopic);
    }
    return topics;
}

engine::Task PushAlerts::WaitForPushClient() {
    while (!firebaseReady) {
        co_await engine::WaitSeconds(kPushPollSeconds);
    }
}

// The calls are issued, the flag set and saved at once: the client carries them out whenever it is
// connected and reports nothing back.
void PushAlerts::ChangeSubscription(bool join, bool& subscribed, const std::vector<std::string>& topics) {
    for (const std::string& topic : topics) {
        if (join) {
            parts_.push->Subscribe(topic);
        } else {
            parts_.push->Unsubscribe(topic);
        }
    }
    subscribed = join;
    parts_.saves->SaveData();
    const std::string_view line = join ? alert_texts::kSubscribedLog : alert_texts::kUnsubscribedLog;
    for (const std::string& topic : topics) {
        parts_.log->Print(std::string(line) + topic);
    }
}

engine::Task PushAlerts::SubscribeToCodesWhenReady() {
    subscribing_ = true;
    co_await WaitForPushClient();
    if (!parts_.savedData->subscribedCodes) {
        ChangeSubscription(true, parts_.savedData->subscribedCodes, CodesTopics());
    }
    subscribing_ = false;
}

engine::Task PushAlerts::UnsubscribeFromCodesWhenReady() {
    unsubscribing_ = true;
    co_await WaitForPushClient();
    if (parts_.savedData->subscribedCodes) {
        ChangeSubscription(false, parts_.savedData->subscribedCodes, CodesTopics());
    }
    unsubscribing_ = false;
}

// The marketing tasks test their flag once, when they start, and not again after waiting.
engine::Task PushAlerts::SubscribeToMarketingWhenReady() {
    if (parts_.savedData->subscribedMarketing) {
        co_return;
    }
    co_await WaitForPushClient();
    ChangeSubscription(true, parts_.savedData->subscribedMarketing, MarketingTopics());
}

engine::Task PushAlerts::UnsubscribeFromMarketingWhenReady() {
    if (!parts_.savedData->subscribedMarketing) {
        co_return;
    }
    co_await WaitForPushClient();
    ChangeSubscription(false, parts_.savedData->subscribedMarketing, MarketingTopics());
}

}  // namespace kf
