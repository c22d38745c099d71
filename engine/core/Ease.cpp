/*
 * Evaluates easing curves as plain polynomials of the clamped time fraction.
 */
#include "engine/core/Ease.h"

#include <algorithm>

namespace engine {

namespace {
// How far OutBack swings past its end (about 10 %).
constexpr float kBackOvershoot = 1.70158F;
}  // namespace

float ApplyEase(Ease ease, float t) {
    t = std::clamp(t, 0.0F, 1.0F);
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2 - t);
        case Ease::InOutQuad:
            // Two mirrored halves that meet at 0.5: t 0.25 gives 0.125 and t 0.75 gives 0.875.
            return t < 0.5F ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic: {
            float u = 1 - t;
            return 1 - u * u * u;
        }
        case Ease::InOutCubic: {
            if (t < 0.5F) {
                return 4 * t * t * t;
            }
            float u = 1 - t;
            return 1 - 4 * u * u * u;
        }
        case Ease::OutBack: {
            float u = t - 1;
            // u runs from -1 to 0, so both ends are exact while t 0.5 already gives about 1.09.
            return 1 + u * u * ((kBackOvershoot + 1) * u + kBackOvershoot);
        }
    }
    // Reached only by a value outside the enum, which then acts as Linear.
    return t;
}

}  // namespace engine
