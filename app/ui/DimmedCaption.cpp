/*
 * Sets the caption's tint from the button's state on each update, doing nothing until both
 * references are set.
 */
#include "DimmedCaption.h"

#include "engine/ui/Button.h"
#include "engine/ui/Label.h"

namespace kf {

void DimmedCaption::Update() {
    if (button == nullptr || caption == nullptr) {
        return;
    }
    caption->SetTint(button->Interactable() ? engine::colors::White : button->Colors().disabled);
}

}  // namespace kf
