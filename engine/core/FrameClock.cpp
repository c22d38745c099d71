/*
 * Accumulates real and scaled seconds frame by frame, neither ever running backwards.
 */
#include "engine/core/FrameClock.h"

#include <algorithm>

namespace engine {

void FrameClock::Tick(double unscaledDelta) {
    unscaledDeltaTime_ = std::max(0.0, unscaledDelta);
    // At scale 0.5, a 0.1 second frame adds 0.05.
    deltaTime_ = unscaledDeltaTime_ * timeScale_;
    unscaledTime_ += unscaledDeltaTime_;
    time_ += deltaTime_;
    ++frameCount_;
}

void FrameClock::SetTimeScale(double scale) {
    timeScale_ = std::max(0.0, scale);
}

}  // namespace engine
