#pragma once
// The app controller: the one component of the screen that holds the settings, the references to
// the screen's parts, the code list and the persisted state, and drives the app's life: set-up,
// start-up with the consent path, the per-frame step, focus changes, the back key, the app's links
// and the save file. It is also where every alert dialog is created. Built by the scene builder,
// destroyed with the scene on reload. Main thread only.
#include <filesystem>
#include <string>

#include "app/app/AppEnvironment.h"
#include "app/app/CodeList.h"
#include "app/model/SaveFile.h"
#include "app/model/SavedData.h"
#include "app/model/SceneSettings.h"
#include "app/model/ShiftCode.h"
#include "app/service/CodeServiceHost.h"
#include "app/service/KeyfinchAPI.h"
#include "app/ui/Alert.h"
#include "engine/core/Component.h"
#include "engine/core/Task.h"
#include "engine/core/Template.h"

namespace engine {
class Application;
class GameObject;
class Label;
class Canvas;
}  // namespace engine

namespace platform {
class UrlOpener;
}

namespace kf {

class CodeDialogBox;
class Log;
class SlideMenu;
class ToggleButtonText;
class ToggleSwitch;

class AppManager final : public engine::Component, public AlertPresenter, public CodeServiceHost {
public:
    // Operations bound to controls, the back key and the other components.
    void BackButtonPressed();
    void Refresh() override;
    void OpenRedeemSite();
    void OpenPaidPlayStore();
    void OpenFreePlayStore();
    void ShowUserGuide();
    void SendEmail();
    void HideUserGuide();
    void ShowLoadingPanel() override;
    void HideLoadingPanel() override;
    void SlideMenuShown();
    void SlideMenuHidden();
    void Quit();

    // The save file.
    void SaveData() override;
    void LoadData();
    engine::Task ClearAllData();

    // Code list (sorted and shown by the list view).
    ShiftCodeList& ShiftCodes() override { return shiftCodes; }
    void DisplayShiftCodes() override;

    // Creates a dialog from alertPrefab in front of everything on the canvas and shows it.
    Alert* ShowAlert(AlertContent content) override;
    AlertPresenter& Alerts() override { return *this; }

    // Code list: the order and new-code alert, and the two filter switches' handlers.
    void SortShiftCodes();
    void ShowUsedCodesEnabled();
    void ShowUsedCodesDisabled();
    void ShowExpiredCodesEnabled();
    void ShowExpiredCodesDisabled();
    // Height of the last row placed plus codeSpacing; 0 before the first rebuild.
    float HeightOfCodePanel() const;

    // The mail link: the support address with the app's version in the subject.
    static std::string SupportMailAddress(std::string_view contactEmail, std::string_view version);

    // True when an alert dialog exists on the screen (one that is not already going away).
    bool AnyAlertOpen() const;

    // Settings (copied from the scene settings by the builder).
    AppManagerSettings settings;

    // Administrator mode: starts from settings.adminMode (set by the builder), switched by the
    // slide menu, which also forces it off in an installation without the administrator
    // configuration. Held in memory only.
    bool adminMode = false;

    // Scene references, set by the builder.
    KeyfinchAPI* api = nullptr;
    engine::Template alertPrefab;
    engine::GameObject* canvas = nullptr;
    engine::GameObject* loadingPanel = nullptr;
    engine::GameObject* shiftCodesScrollContent = nullptr;
    engine::GameObject* userGuideScrollView = nullptr;
    engine::Label* toggleAlertsButtonText = nullptr;
    engine::Label* alertsStatusText = nullptr;
    CodeDialogBox* codeDialogBox = nullptr;
    SlideMenu* slideMenu = nullptr;
    ToggleButtonText* toggleButtonText = nullptr;
    CodeListTemplates codeListTemplates;  // the four row templates
    ToggleSwitch* showUsed = nullptr;
    ToggleSwitch* showExpired = nullptr;

    // The persisted state: the scene's one SavedData service, taken at set-up.
    SavedData* savedData = nullptr;

    // Runtime state.
    ShiftCodeList shiftCodes;
    std::filesystem::path savePath;
    bool subscribing = false;
    bool unsubscribing = false;
    bool alertShowing = false;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationFocus(bool hasFocus) override;

private:
    void AcceptTerms();
    void ConfirmWelcome(Alert& welcome);
    void FocusLost();
    void FocusGained();
    void OpenAddress(const std::string& address);
    void ShowErrorAlert(std::string_view title, const std::string& description);
    void SetUpCodeList();
    void InitListSwitches();

    AppEnvironment* environment_ = nullptr;
    engine::Application* application_ = nullptr;
    Log* log_ = nullptr;
    platform::UrlOpener* urlOpener_ = nullptr;
    std::unique_ptr<CodeList> codeList_;
};

}  // namespace kf
