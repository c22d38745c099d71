#pragma once
// A time source reading the system's steady clock, for the window loop. A long stall (a debugger,
// a suspended laptop) counts as at most `maxDelta` seconds so timed tasks do not all fire at once;
// a wait the host announces (AllowGap) counts in full.
// Main thread only.
#include <chrono>

#include "engine/core/TimeSource.h"

namespace engine {

class RealClock : public TimeSource {
public:
    static constexpr double kDefaultMaxDelta = 1.0 / 3.0;

    explicit RealClock(double maxDelta = kDefaultMaxDelta);

    double NextFrameDelta() override;
    void AllowGap(double seconds) override;

private:
    double maxDelta_ = kDefaultMaxDelta;
    double allowedGap_ = 0;
    std::chrono::steady_clock::time_point last_;
    bool started_ = false;
};

}  // namespace engine
