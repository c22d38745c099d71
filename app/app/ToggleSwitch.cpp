#include "app/app/ToggleSwitch.h"

namespace kf {

void ToggleSwitch::InitOn() {
    ShowLook(true);
}

void ToggleSwitch::InitOff() {
    ShowLook(false);
}

void ToggleSwitch::Toggle() {
    // The look decides. Its own flag, so a switch inside a closed menu still toggles correctly.
    if (disabledSwitch != nullptr && disabledSwitch->ActiveSelf()) {
        ShowLook(true);
        onSwitchOn.Invoke();
    } else {
        ShowLook(false);
        onSwitchOff.Invoke();
    }
    onSwitchToggled.Invoke();
}

void ToggleSwitch::ShowLook(bool on) {
    if (disabledSwitch != nullptr) {
        disabledSwitch->SetActive(!on);
    }
    if (enabledSwitch != nullptr) {
        enabledSwitch->SetActive(on);
    }
    if (tapTarget != nullptr) {
        tapTarget->SetIsOnWithoutNotify(on);
    }
    isEnabled = on;
}

}  // namespace kf
