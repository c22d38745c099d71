#pragma once
// Colours of the scene settings (four floats 0..1) as the engine draws them (8-bit channels,
// rounded, out-of-range values clamped). Pure function; any thread.
#include "app/model/SceneSettings.h"
#include "engine/gfx/Color.h"

namespace kf {

engine::Color ToEngineColor(const Rgba& rgba);

}  // namespace kf
