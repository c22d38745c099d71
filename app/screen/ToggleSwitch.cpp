#include "app/screen/ToggleSwitch.h"

namespace kf {

void ToggleSwitch::InitOn() {
    ShowLook(Look::On);
}

void ToggleSwitch::InitOff() {
    ShowLook(Look::Off);
}

void ToggleSwitch::Toggle() {
    // The look decides. Its own flag, so a switch inside a closed menu still toggles correctly.
    if (disabledSwitch != nullptr && disabledSwitch->ActiveSelf()) {
        ShowLook(Look::On);
        onSwitchOn.Invoke();
    } else {
        ShowLook(Look::Off);
        onSwitchOff.Invoke();
    }
    onSwitchToggled.Invoke();
}

void ToggleSwitch::ShowLook(Look look) {
    const bool on = look == Look::On;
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
