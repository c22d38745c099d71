#pragma once
// A colour ramp: colour keys at positions 0 to 1, blended linearly between neighbours, the end
// colours held outside the keys' range. A setting of the code rows; plain value, any thread.
#include <vector>

#include "app/model/SceneSettings.h"
#include "engine/gfx/Color.h"

namespace kf {

class ColorGradient {
public:
    ColorGradient() = default;
    // Keys may come in any order; they are kept sorted by position.
    explicit ColorGradient(std::vector<GradientKey> keys);

    // White when there are no keys.
    engine::Color Evaluate(float position) const;

private:
    std::vector<GradientKey> keys_;
};

}  // namespace kf
