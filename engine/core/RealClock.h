#pragma once
// A time source reading the system's steady clock, for the window loop. A long stall (a debugger,
// a suspended laptop) counts as at most `maxDelta` seconds so timed tasks do not all fire at once.
// Main thread only.
#include <chrono>

#include "engine/core/TimeSource.h"

namespace engine {

class RealClock : public TimeSource {
public:
    static constexpr double kDefaultMaxDelta = 1.0 / 3.0;

    explicit RealClock(double maxDelta = kDefaultMaxDelta);

    double NextFrameDelta() override;

private:
    double maxDelta_ = kDefaultMaxDelta;
    std::chrono::steady_clock::time_point last_;
    bool started_ = false;
};

}  // namespace engine
