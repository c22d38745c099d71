#include "HapticFeedback.h"

#include "engine/core/Scene.h"
#include "platform/AndroidBridge.h"

namespace kf {

void HapticFeedback::OnPointerDown(const engine::PointerEvent& /*event*/) {
    if (auto* bridge = GetScene().GetServices().Find<platform::AndroidBridge>()) {
        // A device without a vibrator simply stays still; nothing to tell the user.
        (void)bridge->Vibrate(milliseconds);
    }
}

void HapticFeedback::OnPointerUp(const engine::PointerEvent& /*event*/) {}

}  // namespace kf
