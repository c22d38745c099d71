#pragma once
// A time source that advances by a fixed step per frame and never sleeps, so tests and the
// headless driver run frames and timed tasks deterministically. Main thread only.
#include "engine/core/TimeSource.h"

namespace engine {

class ManualClock : public TimeSource {
public:
    static constexpr double kDefaultStep = 1.0 / 60.0;

    explicit ManualClock(double step = kDefaultStep) : step_(step) {}

    double NextFrameDelta() override { return step_; }
    double Step() const { return step_; }
    void SetStep(double step) { step_ = step; }

private:
    double step_ = kDefaultStep;
};

}  // namespace engine
