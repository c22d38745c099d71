#pragma once
// Takes the pointer's presses on a control and does nothing with them yet: the place where a
// phone build would add a short vibration. Main thread only.
#include "engine/core/Component.h"
#include "engine/ui/PointerHandler.h"

namespace kf {

class HapticFeedback final : public engine::Component, public engine::PointerHandler {
public:
    void OnPointerDown(const engine::PointerEvent& event) override;
    void OnPointerUp(const engine::PointerEvent& event) override;
};

}  // namespace kf
