#pragma once
// Frame time of one scene: scaled and real seconds since start, this frame's deltas, the time
// scale and the frame count. The scene ticks it once at the start of every frame; everything else
// reads it. Main thread only.
#include <cstdint>

namespace engine {

class FrameClock {
public:
    // Starts a new frame that follows `unscaledDelta` real seconds after the previous one.
    void Tick(double unscaledDelta);

    double Time() const { return time_; }                  // scaled seconds since start
    double UnscaledTime() const { return unscaledTime_; }  // real seconds since start
    double DeltaTime() const { return deltaTime_; }        // scaled seconds of this frame
    double UnscaledDeltaTime() const { return unscaledDeltaTime_; }
    std::int64_t FrameCount() const { return frameCount_; }  // 0 before the first frame

    // Scaled time runs at `scale` times real time; 0 pauses it (scaled waits and tweens stop).
    double TimeScale() const { return timeScale_; }
    void SetTimeScale(double scale);

private:
    double time_ = 0;
    double unscaledTime_ = 0;
    double deltaTime_ = 0;
    double unscaledDeltaTime_ = 0;
    double timeScale_ = 1;
    std::int64_t frameCount_ = 0;
};

}  // namespace engine
