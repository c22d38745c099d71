/*
 * Pointer clicks and direct presses share one check before listeners run.
 */
#include "engine/ui/Button.h"

namespace engine {

void Button::OnPointerClick(const PointerEvent& /*event*/) {
    Press();
}

void Button::Press() {
    if (!AcceptsPointer()) {
        return;
    }
    onClick.Invoke();
}

}  // namespace engine
