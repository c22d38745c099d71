#pragma once
// The touch of a control. It sits on the controls a finger presses and hears their presses and
// releases beside the control's own handler, so the control still decides what a tap does; it
// does nothing with either yet, so no control buzzes. Main thread only.
#include "engine/core/Component.h"
#include "engine/ui/PointerHandler.h"

namespace kf {

class HapticFeedback final : public engine::Component, public engine::PointerListener {
public:
    void OnPointerDown(const engine::PointerEvent& event) override;
    void OnPointerUp(const engine::PointerEvent& event) override;
};

}  // namespace kf
