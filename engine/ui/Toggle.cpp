/*
 * Keeps an on/off state and mirrors it in the active flag of an optional object, with clicks going
 * through the same SetIsOn as code.
 */
#include "engine/ui/Toggle.h"

#include "engine/core/GameObject.h"

namespace engine {

void Toggle::Awake() {
    ShowState();
}

void Toggle::SetIsOn(bool on) {
    if (on == isOn_) {
        return;
    }
    // Listeners run after the state and graphic are updated.
    SetIsOnWithoutNotify(on);
    onValueChanged.Invoke(isOn_);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    isOn_ = on;
    ShowState();
}

void Toggle::SetGraphic(GameObject* graphic) {
    graphic_ = graphic;
    ShowState();
}

void Toggle::OnPointerClick(const PointerEvent& /*event*/) {
    if (AcceptsPointer()) {
        SetIsOn(!isOn_);
    }
}

void Toggle::ShowState() {
    if (graphic_ != nullptr) {
        graphic_->SetActive(isOn_);
    }
}

}  // namespace engine
