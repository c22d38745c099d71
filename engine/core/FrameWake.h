#pragma once
// When a scene next needs a frame: with the next one at the frame rate (something moves), after
// some real seconds (a timed wait ends), or not before outside input. A window that is told "not
// yet" sleeps instead of stepping and drawing an unchanged screen. Plain value type.
#include <algorithm>
#include <limits>

namespace engine {

struct FrameWake {
    static constexpr double kNever = std::numeric_limits<double>::infinity();

    bool nextFrame = false;
    double seconds = kNever;  // real seconds from now; only read when !nextFrame

    static FrameWake Now() { return FrameWake{true, 0}; }
    static FrameWake In(double seconds) { return FrameWake{false, std::max(0.0, seconds)}; }

    // The earlier of the two.
    void Merge(const FrameWake& other) {
        nextFrame = nextFrame || other.nextFrame;
        seconds = std::min(seconds, other.seconds);
    }
};

}  // namespace engine
