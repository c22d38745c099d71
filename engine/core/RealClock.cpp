#include "engine/core/RealClock.h"

#include <algorithm>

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
    return std::clamp(delta, 0.0, maxDelta_);
}

}  // namespace engine
