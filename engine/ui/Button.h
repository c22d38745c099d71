#pragma once
// A tap target: fires `onClick` when pressed and released on it without dragging, while
// interactable. Listeners the template binds and listeners added later all run, in order.
// Main thread only.
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace engine {

class Button : public Selectable {
public:
    UiEvent<> onClick;

    void OnPointerClick(const PointerEvent& event) override;
    // What a tap does, for callers that press the button without a pointer.
    void Press();
};

}  // namespace engine
