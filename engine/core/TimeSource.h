#pragma once
// Where the real time between two frames comes from: a fixed step in tests and headless runs
// (ManualClock), the system's steady clock in the window (RealClock). Main thread only.

namespace engine {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Real seconds since the previous frame; called once per frame by the Runner.
    virtual double NextFrameDelta() = 0;
    // The host is about to wait up to `seconds` on purpose (a resting window); the next delta may
    // be that much longer than a frame without counting as a stall.
    virtual void AllowGap(double /*seconds*/) {}
};

}  // namespace engine
