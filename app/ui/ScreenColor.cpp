/*
 * Converts a settings colour to the engine's 8-bit channels, alpha included.
 */
#include "ScreenColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kf {

engine::Color ToEngineColor(const Rgba& rgba) {
    auto channel = [](float value) {
        // Clamped before the narrowing cast, which would turn 306 into 50; 0.5 gives 127.5 and
        // rounds to 128.
        return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
    };
    return engine::Color::Rgb(channel(rgba.r), channel(rgba.g), channel(rgba.b), channel(rgba.a));
}

}  // namespace kf
