#pragma once
// The touch of a control: a short vibration when the control it sits on takes a press, through the
// Android bridge of the scene's services (nothing where there is none). It only listens beside
// the control's own handler, so the control still decides what a tap does. Main thread only.
#include "engine/core/Component.h"
#include "engine/ui/PointerHandler.h"

namespace kf {

class HapticFeedback final : public engine::Component, public engine::PointerListener {
public:
    int milliseconds = 20;  // long enough to feel, short enough not to buzz

    void OnPointerDown(const engine::PointerEvent& event) override;
    void OnPointerUp(const engine::PointerEvent& event) override;
};

}  // namespace kf
