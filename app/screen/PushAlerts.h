#pragma once
// New-code alerts on this device: the push client's check at start-up, its token and message
// handlers, the four tasks that keep the topic subscriptions in line with the user's alerts
// switch, a message arriving (counted, shown, the list fetched again), a click on its desktop
// notification, and the alerts bar's label and button caption. Built and wired by the scene
// builder; its tasks end with it. Main thread only.
#include <string>
#include <vector>

#include "app/model/SavedData.h"
#include "app/model/SceneSettings.h"
#include "engine/core/Component.h"
#include "engine/core/Task.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/push/PushClient.h"

namespace engine {
class Application;
class Label;
}  // namespace engine

namespace kf {

class AlertDialogs;
class CodeServiceHost;
class Log;
class SaveKeeper;

class PushAlerts final : public engine::Component {
public:
    struct Parts {
        SavedData* savedData = nullptr;
        Log* log = nullptr;
        engine::Application* application = nullptr;
        platform::PushClient* push = nullptr;
        platform::DesktopNotifier* notifier = nullptr;  // shows a push while the window is behind
        SaveKeeper* saves = nullptr;
        AlertDialogs* dialogs = nullptr;
        CodeServiceHost* list = nullptr;  // fetched again after every message
        engine::Label* statusText = nullptr;
        engine::Label* buttonText = nullptr;
    };
    void Wire(const AppManagerSettings& settings, Parts parts);

    // Start-up with consent: the client's check; on success the handlers below are registered.
    void StartPushCheck();
    // True when the check failed: no push can arrive in this run, and why.
    bool Unavailable() const { return unavailable_; }
    platform::PushDependencyStatus Status() const { return status_; }
    bool Subscribing() const { return subscribing_; }
    const std::string& Token() const { return token_; }

    // The subscription tasks, which wait for the client in steps of kPushPollSeconds.
    static constexpr double kPushPollSeconds = 0.5;
    engine::Task SubscribeToCodesWhenReady();
    engine::Task SubscribeToMarketingWhenReady();
    engine::Task UnsubscribeFromCodesWhenReady();
    engine::Task UnsubscribeFromMarketingWhenReady();
    void OnTokenReceived(const std::string& receivedToken);
    void OnMessageReceived(const platform::PushMessage& message);
    // The user clicked the desktop notification of a message: the window comes to the front with
    // the message on screen, as a message opened from its notification, and the list is fetched.
    void NotificationClicked(const platform::Notification& notification);

    // Written by the push check (app/alerts/PushCheck.h): the client passed its check and the
    // handlers are registered.
    bool firebaseReady = false;

protected:
    void Awake() override;
    void Update() override;
    void OnApplicationFocus(bool hasFocus) override { windowFocused_ = hasFocus; }

private:
    void KeepSubscriptionsInLine();
    std::vector<std::string> CodesTopics() const;
    std::vector<std::string> MarketingTopics() const;
    engine::Task WaitForPushClient();
    void ChangeSubscription(bool join, bool& subscribed, const std::vector<std::string>& topics);

    AppManagerSettings settings_;
    Parts parts_;
    bool subscribing_ = false;
    bool unsubscribing_ = false;
    bool unavailable_ = false;
    platform::PushDependencyStatus status_ = platform::PushDependencyStatus::Available;
    std::string token_;          // the latest registration token
    bool windowFocused_ = true;  // the app is in front
};

}  // namespace kf
