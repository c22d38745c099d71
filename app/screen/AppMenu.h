#pragma once
// The slide menu's entries and the app's links (redeem site, store pages, guide, support mail),
// administrator mode as the menu switches it, and the keys that close things: the back key closes
// the first open thing (advert, menu, code dialogs) and on the bare list quits, as Ctrl+Q does.
// It is the menu's and the rating panel's host. Built and wired by the scene builder. Main thread
// only.
#include <string>
#include <string_view>

#include "app/model/SceneSettings.h"
#include "app/ui/FeedbackHost.h"
#include "app/ui/MenuHost.h"
#include "engine/core/Component.h"

namespace engine {
class Application;
}

namespace platform {
class UrlOpener;
}

namespace kf {

class AdvertView;
class AlertCredits;
class AlertDialogs;
class CodeDialogBox;
class CodeListController;
class FeedbackManager;
class Log;
class SaveKeeper;
class SlideMenu;
class ToggleButtonText;

class AppMenu final : public engine::Component, public MenuHost, public FeedbackHost {
public:
    struct Parts {
        engine::Application* application = nullptr;
        platform::UrlOpener* urlOpener = nullptr;
        Log* log = nullptr;
        SaveKeeper* saves = nullptr;
        AlertDialogs* dialogs = nullptr;
        CodeListController* list = nullptr;
        AlertCredits* credits = nullptr;
        FeedbackManager* feedback = nullptr;
        SlideMenu* slideMenu = nullptr;
        ToggleButtonText* menuButtonText = nullptr;
        CodeDialogBox* codeDialog = nullptr;
        AdvertView* advertView = nullptr;  // the full-screen advert, closed by the back key
    };
    void Wire(const AppManagerSettings& settings, Parts parts);

    // The mail link: the support address with the app's version in the subject.
    static std::string SupportMailAddress(std::string_view contactEmail, std::string_view version);
    void BackButtonPressed();

    // The menu's host.
    void ShowUserGuide() override;
    void OpenRedeemSite() override;
    void OpenFreePlayStore() override;
    void OpenPaidPlayStore() override;
    void SendEmail() override;
    void ShowRatingDialog() override;
    void Quit() override;
    void ToggleNotifications() override;
    void OfferNotificationCredit() override;
    bool InAdminMode() const override;
    void SetAdminMode(bool on) override;
    void Refresh() override;
    void SlideMenuShown() override;
    void SlideMenuHidden() override;

    // The rating panel's host.
    void SaveData() override;
    AlertPresenter& Alerts() override;

protected:
    void Awake() override;
    void Update() override;

private:
    void OpenAddress(const std::string& address);

    AppManagerSettings settings_;
    Parts parts_;
};

}  // namespace kf
