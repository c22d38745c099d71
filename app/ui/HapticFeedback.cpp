#include "HapticFeedback.h"

namespace kf {

void HapticFeedback::OnPointerDown(const engine::PointerEvent& /*event*/) {}

void HapticFeedback::OnPointerUp(const engine::PointerEvent& /*event*/) {}

}  // namespace kf
