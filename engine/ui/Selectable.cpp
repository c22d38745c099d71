/*
 * Derives one tint from the interactable, pressed and hovered flags. The setters and the pointer
 * and enable callbacks change their state and then call RefreshTint, which works the colour out
 * afresh.
 */
#include "engine/ui/Selectable.h"

#include "engine/core/GameObject.h"

namespace engine {

void Selectable::SetInteractable(bool interactable) {
    interactable_ = interactable;
    if (!interactable_) {
        // Otherwise a press cut short here would show again once the widget is interactable.
        pressed_ = false;
    }
    RefreshTint();
}

Graphic* Selectable::TargetGraphic() const {
    // A graphic set to null counts as set: it turns tinting off instead of falling back to the
    // object's own.
    if (targetSet_) {
        return targetGraphic_;
    }
    return GetComponent<Graphic>();
}

void Selectable::SetTargetGraphic(Graphic* graphic) {
    // The graphic being left would otherwise keep its last tint.
    if (Graphic* old = TargetGraphic(); old != nullptr && old != graphic) {
        old->SetTint(colors::White);
    }
    targetGraphic_ = graphic;
    targetSet_ = true;
    RefreshTint();
}

void Selectable::SetColors(const SelectableColors& colors) {
    colors_ = colors;
    RefreshTint();
}

void Selectable::OnPointerEnter() {
    hovered_ = true;
    RefreshTint();
}

void Selectable::OnPointerExit() {
    hovered_ = false;
    RefreshTint();
}

void Selectable::OnPointerDown(const PointerEvent& /*event*/) {
    pressed_ = interactable_;
    RefreshTint();
}

void Selectable::OnPointerUp(const PointerEvent& /*event*/) {
    pressed_ = false;
    RefreshTint();
}

void Selectable::OnEnable() {
    RefreshTint();
}

void Selectable::OnDisable() {
    pressed_ = false;
    hovered_ = false;
    RefreshTint();
}

void Selectable::RefreshTint() {
    Graphic* graphic = TargetGraphic();
    if (graphic == nullptr) {
        return;
    }
    Color tint = colors_.normal;
    // Disabled wins over pressed, and pressed over hovered.
    if (!interactable_) {
        tint = colors_.disabled;
    } else if (pressed_) {
        tint = colors_.pressed;
    } else if (hovered_) {
        tint = colors_.highlighted;
    }
    graphic->SetTint(tint);
}

}  // namespace engine
