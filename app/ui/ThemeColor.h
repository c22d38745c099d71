#pragma once
// Settings give colours as four floats 0 to 1; the painter takes 8-bit channels.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/model/SceneSettings.h"
#include "engine/gfx/Color.h"

namespace kf {

inline engine::Color ToColor(const Rgba& c) {
    const auto channel = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return engine::Color{channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

}  // namespace kf
