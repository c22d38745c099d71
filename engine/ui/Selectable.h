#pragma once
// The shared part of the interactive widgets (Button, Toggle, InputField, Dropdown): the
// interactable switch and the colour tint of a target graphic for the normal, hovered, pressed
// and disabled looks. The target graphic is the object's own Graphic unless one is set.
// Main thread only.
#include "engine/core/Component.h"
#include "engine/gfx/Color.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/PointerHandler.h"

namespace engine {

struct SelectableColors {
    Color normal = colors::White;
    Color highlighted = Color::Rgb(235, 235, 235);
    Color pressed = Color::Rgb(200, 200, 200);
    Color disabled = Color::Rgb(200, 200, 200, 128);
};

class Selectable : public Component, public PointerHandler {
public:
    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable);

    Graphic* TargetGraphic() const;
    void SetTargetGraphic(Graphic* graphic);
    const SelectableColors& Colors() const { return colors_; }
    void SetColors(const SelectableColors& colors);

    bool IsPressed() const { return pressed_; }
    bool IsHovered() const { return hovered_; }

    bool AcceptsPointer() const override { return interactable_ && IsActiveAndEnabled(); }
    void OnPointerEnter() override;
    void OnPointerExit() override;
    void OnPointerDown(const PointerEvent& event) override;
    void OnPointerUp(const PointerEvent& event) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    // Puts the tint for the current state on the target graphic.
    void RefreshTint();

private:
    bool interactable_ = true;
    bool pressed_ = false;
    bool hovered_ = false;
    Graphic* targetGraphic_ = nullptr;
    bool targetSet_ = false;
    SelectableColors colors_;
};

}  // namespace engine
