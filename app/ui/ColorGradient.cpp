/*
 * Sorts the colour keys once on construction, so that Evaluate can find the two neighbours of a
 * position by binary search and blend them.
 */
#include "app/ui/ColorGradient.h"

#include <algorithm>

#include "app/ui/ScreenColor.h"

namespace kf {

// A stable sort leaves keys that share a position in the order given, which decides the colours on
// either side of a hard step.
ColorGradient::ColorGradient(std::vector<GradientKey> keys) : keys_(std::move(keys)) {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const GradientKey& a, const GradientKey& b) { return a.position < b.position; });
}

engine::Color ColorGradient::Evaluate(float position) const {
    if (keys_.empty()) {
        return engine::colors::White;
    }
    if (!(position > keys_.front().position)) {  // also catches NaN
        return ToEngineColor(keys_.front().color);
    }
    if (position >= keys_.back().position) {
        return ToEngineColor(keys_.back().color);
    }
    // The returns above leave a position strictly between the first and last key, so `upper` has a
    // key before it and is not end(). With keys at 0.2 and 0.6, position 0.3 gives t = 0.25.
    const auto upper = std::upper_bound(keys_.begin(), keys_.end(), position,
                                        [](float p, const GradientKey& key) { return p < key.position; });
    const Rgba& from = (upper - 1)->color;
    const Rgba& to = upper->color;
    const float span = upper->position - (upper - 1)->position;
    const float t = span > 0 ? (position - (upper - 1)->position) / span : 1.0f;
    const auto mix = [t](float a, float b) { return a + (b - a) * t; };
    return ToEngineColor(Rgba{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)});
}

}  // namespace kf
