/*
 * Maps each menu state to its configured caption and writes it to the label.
 */
#include "ToggleButtonText.h"

#include "engine/ui/Label.h"

namespace kf {

void ToggleButtonText::SetMenuState(MenuButtonState state) {
    // The builder leaves the label null when the button has no caption child; the state is then
    // dropped.
    if (buttonText == nullptr) {
        return;
    }
    switch (state) {
        case MenuButtonState::SHOW_MENU:
            buttonText->SetText(settings.showText);
            break;
        case MenuButtonState::HIDE_MENU:
            buttonText->SetText(settings.hideText);
            break;
        case MenuButtonState::HIDE_USER_GUIDE:
            buttonText->SetText(settings.userGuideText);
            break;
    }
}

}  // namespace kf
