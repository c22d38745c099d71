#pragma once
// The app's life on this screen: set-up (debug log, frame rate, theme), start-up with the consent
// path (terms, welcome, a reload with consent; with consent: the push check and the push
// listeners placed beside it, adverts, the stored and then the fetched list, the notice of what
// changed, the launch count towards an interstitial), and focus (the time away saved; after a
// long absence a fetch, a rating request and an interstitial may follow). Built and wired by the
// scene builder, which adds it before the other parts so its set-up runs first. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/model/SavedData.h"
#include "engine/core/Component.h"

namespace engine {
class Application;
class GameObject;
}  // namespace engine

namespace platform {
class AndroidBridge;
class PushClient;
}  // namespace platform

namespace kf {

class AdsManager;
class Alert;
class AlertDialogs;
struct AppEnvironment;
class CodeListController;
class FeedbackManager;
class Log;
class PushAlerts;
class SaveKeeper;

class StartUp final : public engine::Component {
public:
    struct Parts {
        const AppEnvironment* environment = nullptr;
        engine::Application* application = nullptr;
        Log* log = nullptr;
        SavedData* savedData = nullptr;
        platform::AndroidBridge* androidBridge = nullptr;  // none off Android and the desktop
        platform::PushClient* push = nullptr;
        SaveKeeper* saves = nullptr;
        CodeListController* list = nullptr;
        PushAlerts* pushAlerts = nullptr;
        AlertDialogs* dialogs = nullptr;
        AdsManager* ads = nullptr;
        FeedbackManager* feedback = nullptr;
        // The stand-alone push listeners, inactive until there is consent.
        engine::GameObject* pushListeners = nullptr;
    };
    void Wire(Parts parts) { parts_ = parts; }

    // A welcome or update notice is up, answered by its own button.
    bool AlertShowing() const { return alertShowing_; }

protected:
    void Awake() override;
    void Start() override;
    void OnApplicationFocus(bool hasFocus) override;

private:
    void StartWithConsent();
    void AcceptTerms();
    void ConfirmWelcome(Alert& welcome);
    void FocusLost();
    void FocusGained();
    void RequestRatingIfEligible();
    void AskForInterstitial(std::int32_t count, int threshold);
    void SetUpTheme();
    void ShowNotice(std::string_view title, std::string body, std::string_view button,
                    std::function<void(Alert&)> action, int height);

    Parts parts_;
    bool alertShowing_ = false;
};

}  // namespace kf
