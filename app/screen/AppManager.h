#pragma once
// The screen's controller as the host sees it: the one object that owns the parts the scene
// builder made for each job of the app (start-up and consent, the save file and stored list, the
// code list, push alerts, alert credits, the menu and links, the alert dialogs, the click) and
// answers them by name. It does no work of its own; the parts reach each other only through the
// references the builder gave them. Destroyed with the scene on reload. Main thread only.
#include <memory>

#include "app/dialogs/CodeChangeRequests.h"
#include "engine/core/Component.h"

namespace engine {
class GameObject;
class Label;
}  // namespace engine

namespace kf {

class AdsManager;
class AlertCredits;
class AlertDialogs;
class AppMenu;
class ClickSound;
class CodeDialogBox;
class CodeListController;
class FeedbackManager;
class KeyfinchAPI;
class PushAlerts;
class SaveKeeper;
class SlideMenu;
class StartUp;
class ToggleButtonText;
class ToggleSwitch;

class AppManager final : public engine::Component {
public:
    // The parts, one per job.
    struct Parts {
        StartUp* startUp = nullptr;
        SaveKeeper* saves = nullptr;
        CodeListController* list = nullptr;
        PushAlerts* push = nullptr;
        AlertCredits* credits = nullptr;
        AppMenu* menu = nullptr;
        AlertDialogs* dialogs = nullptr;
        ClickSound* click = nullptr;
    };
    // What the builder placed on the screen, by name, for the host's checks and for tests; the
    // parts hold their own references to the pieces they drive.
    struct ScreenMap {
        engine::GameObject* canvas = nullptr;
        engine::GameObject* loadingPanel = nullptr;
        engine::GameObject* shiftCodesScrollContent = nullptr;
        engine::GameObject* userGuideScrollView = nullptr;
        engine::GameObject* pushListeners = nullptr;
        engine::Label* listStatusText = nullptr;
        engine::Label* alertsStatusText = nullptr;
        engine::Label* toggleAlertsButtonText = nullptr;
        ToggleSwitch* showUsed = nullptr;
        ToggleSwitch* showExpired = nullptr;
        CodeDialogBox* codeDialogBox = nullptr;
        SlideMenu* slideMenu = nullptr;
        ToggleButtonText* toggleButtonText = nullptr;
        FeedbackManager* feedbackManager = nullptr;
        AdsManager* adsManager = nullptr;
        KeyfinchAPI* api = nullptr;
    };
    void Wire(Parts parts, ScreenMap screen);
    // The code service client's runner of the editor's changes, kept as long as the screen.
    CodeChangeRequests& CodeChanges(KeyfinchAPI& api);

    StartUp& Life() const { return *parts_.startUp; }
    SaveKeeper& Saves() const { return *parts_.saves; }
    CodeListController& List() const { return *parts_.list; }
    PushAlerts& Push() const { return *parts_.push; }
    AlertCredits& Credits() const { return *parts_.credits; }
    AppMenu& Menu() const { return *parts_.menu; }
    AlertDialogs& Dialogs() const { return *parts_.dialogs; }
    const ScreenMap& Screen() const { return screen_; }

protected:
    void Awake() override;

private:
    Parts parts_;
    ScreenMap screen_;
    std::unique_ptr<CodeChangeRequests> codeChanges_;
};

}  // namespace kf
