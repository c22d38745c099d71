#pragma once
// An on/off switch: a tap flips `IsOn` and fires `onValueChanged` with the new state. The
// optional `graphic` object (a check mark or knob) is shown only while on. Main thread only.
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace engine {

class GameObject;

class Toggle : public Selectable {
public:
    UiEvent<bool> onValueChanged;

    bool IsOn() const { return isOn_; }
    // Fires onValueChanged when the state changes.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);
    void SetGraphic(GameObject* graphic);

    void OnPointerClick(const PointerEvent& event) override;

protected:
    void Awake() override;

private:
    void ShowState();

    bool isOn_ = false;
    GameObject* graphic_ = nullptr;
};

}  // namespace engine
