#include "SlideMenu.h"

#include <string>

#include "app/app/AppEnvironment.h"
#include "app/app/AppManager.h"
#include "app/ui/AdminConfiguration.h"
#include "app/ui/ToggleButtonText.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/core/TweenManager.h"
#include "engine/ui/Label.h"

namespace kf {

void SlideMenu::Awake() {
    tweens_ = &Service<engine::TweenManager>();

    // Settled before anything starts, so no part of the scene ever sees administrator mode in an
    // installation that may not have it.
    adminAvailable_ = HasAdminConfiguration(Service<AppEnvironment>().config);
    if (adminAvailable_) {
        SetAdminCaption(appManager->adminMode ? kUserModeCaption : kAdminModeCaption);
    } else {
        if (adminButton != nullptr) {
            adminButton->SetActive(false);
        }
        appManager->adminMode = false;
    }
}

void SlideMenu::Start() {
    MeasureHeight();
    slidePanel->GetTransform().SetLocalPosition({0, height, 0});
    slidePanel->SetActive(false);
    shown = false;
    tweening = false;
}

void SlideMenu::Toggle() {
    if (shown) {
        Hide();
    } else {
        Show();
    }
}

void SlideMenu::Show() {
    if (tweening) {
        return;
    }
    toggleButtonText->SetMenuState(MenuButtonState::HIDE_MENU);
    tweening = true;
    MeasureHeight();
    slidePanel->SetActive(true);
    tweens_->MoveLocalY(*slidePanel, 0, settings.tweenTime)
        .SetId(std::string(kSlideMenuShowTween))
        .OnComplete([this] {
            tweening = false;
            appManager->SlideMenuShown();
        });
    shown = true;
}

void SlideMenu::Hide() {
    if (tweening) {
        return;
    }
    toggleButtonText->SetMenuState(MenuButtonState::SHOW_MENU);
    tweening = true;
    MeasureHeight();
    tweens_->MoveLocalY(*slidePanel, height, settings.tweenTime)
        .SetId(std::string(kSlideMenuHideTween))
        .OnComplete([this] {
            slidePanel->SetActive(false);
            shown = false;
            tweening = false;
            appManager->SlideMenuHidden();
        });
}

void SlideMenu::AdminButtonPressed() {
    if (!adminAvailable_) {
        return;
    }
    SetAdminCaption(appManager->adminMode ? kAdminModeCaption : kUserModeCaption);
    appManager->adminMode = !appManager->adminMode;
    appManager->Refresh();
}

void SlideMenu::MeasureHeight() {
    GetScene().ForceLayout();
    height = screenArea->GetTransform().Size().y;
}

void SlideMenu::SetAdminCaption(std::string_view caption) {
    if (adminButtonText != nullptr) {
        adminButtonText->SetText(std::string(caption));
    }
}

}  // namespace kf
