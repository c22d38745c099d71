#pragma once
// Runs frames of a scene with the time a TimeSource gives: a ManualClock in tests and headless
// runs (no sleeping, every frame the same step), a RealClock in the window loop. Back ends feed
// input before a frame and draw after it. Main thread only.
#include "engine/core/Scene.h"
#include "engine/core/TimeSource.h"

namespace engine {

class Runner {
public:
    Runner(Scene& scene, TimeSource& time) : scene_(scene), time_(time) {}

    void RunFrame() { scene_.Step(time_.NextFrameDelta()); }
    void RunFrame(double unscaledDelta) { scene_.Step(unscaledDelta); }
    void RunFrames(int count);
    // Runs frames until at least `seconds` of real time have passed (one frame at the least).
    // Returns the number of frames run.
    int RunFor(double seconds);

    Scene& GetScene() { return scene_; }

private:
    Scene& scene_;
    TimeSource& time_;
};

}  // namespace engine
