/*
 * Slides a panel between local y 0 and one screen height above it, and switches administrator mode
 * through the host. `tweening` guards both slides, so a new one starts only after the last has
 * completed, while `shown` decides which way Toggle goes. Awake settles the mode, Start parks the
 * panel out of sight, and the completion callbacks clear the guard before telling the host.
 */
#include "SlideMenu.h"

#include <string>

#include <cassert>

#include "app/ui/MenuHost.h"
#include "app/ui/ToggleButtonText.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/core/TweenManager.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"

namespace kf {

void SlideMenu::Awake() {
    assert(host != nullptr && slidePanel != nullptr && screenArea != nullptr && toggleButtonText != nullptr);
    tweens_ = &Service<engine::TweenManager>();

    // Settled before anything starts, so no part of the scene ever sees administrator mode in an
    // installation that may not have it.
    if (adminAvailable) {
        SetAdminCaption(host->InAdminMode() ? kUserModeCaption : kAdminModeCaption);
    } else {
        if (adminButton != nullptr) {
            adminButton->SetActive(false);
        }
        host->SetAdminMode(false);
    }
}

void SlideMenu::Start() {
    MeasureHeight();
    // Moved up before it is deactivated, so the first Show slides it down from above.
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
    if (entries != nullptr) {
        // Stopped first, so that leftover scrolling does not carry the list away from the top
        // again.
        entries->StopMovement();
        entries->SetNormalizedPosition(1);
    }
    tweens_->MoveLocalY(*slidePanel, 0, settings.tweenTime)
        .SetId(std::string(kSlideMenuShowTween))
        .OnComplete([this] {
            tweening = false;
            host->SlideMenuShown();
        });
    // Set as soon as the slide begins, while Hide clears it only at the end; a Toggle during
    // either slide therefore calls Hide, which the guard ignores.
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
            // Deactivated only now, so the panel stays visible while it slides away.
            slidePanel->SetActive(false);
            shown = false;
            tweening = false;
            host->SlideMenuHidden();
        });
}

void SlideMenu::AdminButtonPressed() {
    if (!adminAvailable) {
        return;
    }
    const bool on = !host->InAdminMode();
    // The caption names the opposite mode: after switching to administrator mode it reads "USER
    // MODE".
    SetAdminCaption(on ? kUserModeCaption : kAdminModeCaption);
    host->SetAdminMode(on);
    // Comes after SetAdminMode, because the list is fetched for the mode the host then holds.
    host->Refresh();
}

void SlideMenu::MeasureHeight() {
    // Without a forced layout the size read next could still be the one from before a screen
    // change.
    GetScene().ForceLayout();
    height = screenArea->GetTransform().Size().y;
}

void SlideMenu::SetAdminCaption(std::string_view caption) {
    if (adminButtonText != nullptr) {
        adminButtonText->SetText(std::string(caption));
    }
}

}  // namespace kf
