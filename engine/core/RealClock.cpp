/*
 * Measures the steady time between calls and caps it; the first call only sets the starting point.
 */
#include "engine/core/RealClock.h"

#include <algorithm>
#include <utility>

namespace engine {

RealClock::RealClock(double maxDelta) : maxDelta_(maxDelta) {}

double RealClock::NextFrameDelta() {
    auto now = std::chrono::steady_clock::now();
    if (!started_) {
        started_ = true;
        last_ = now;
        return 0;
    }
    double delta = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // The announced gap is spent by one frame: with a maxDelta_ of 0.5 and AllowGap(2), a 5 s
    // stall counts as 2.5 s.
    const double limit = maxDelta_ + std::exchange(allowedGap_, 0.0);
    return std::clamp(delta, 0.0, limit);
}

void RealClock::AllowGap(double seconds) {
    allowedGap_ = std::max(allowedGap_, seconds);
}

}  // namespace engine
