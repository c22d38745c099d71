#include "engine/core/Runner.h"

namespace engine {

namespace {
// Slack so that a fixed step adds up to the asked-for seconds despite rounding.
constexpr double kTimeTolerance = 1e-6;
}  // namespace

void Runner::RunFrames(int count) {
    for (int i = 0; i < count; ++i) {
        RunFrame();
    }
}

int Runner::RunFor(double seconds) {
    const double end = scene_.GetClock().UnscaledTime() + seconds;
    int frames = 0;
    do {
        RunFrame();
        ++frames;
    } while (scene_.GetClock().UnscaledTime() + kTimeTolerance < end);
    return frames;
}

}  // namespace engine
