#pragma once
// An on/off switch drawn as two looks, one object each, of which one is active. The list's two
// filter switches use it: start-up puts the saved state on with InitOn/InitOff (no event), a tap
// calls Toggle (events fire). Made by the scene; main thread only.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiEvent.h"

namespace kf {

class ToggleSwitch : public engine::Component {
public:
    void InitOn();
    void InitOff();
    void Toggle();

    bool IsEnabled() const { return isEnabled; }

    // Set by the scene.
    engine::GameObject* disabledSwitch = nullptr;  // the off look
    engine::GameObject* enabledSwitch = nullptr;   // the on look
    // The widget the user taps, when there is one: it mirrors the state (screen dumps read it)
    // and its taps are wired to Toggle by the scene.
    engine::Toggle* tapTarget = nullptr;
    engine::UiEvent<> onSwitchToggled;  // after every toggle
    engine::UiEvent<> onSwitchOn;
    engine::UiEvent<> onSwitchOff;

private:
    enum class Look { Off, On };
    void ShowLook(Look look);

    bool isEnabled = false;
};

}  // namespace kf
