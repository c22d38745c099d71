#pragma once
// Easing curves for tweens: each maps the fraction of time elapsed (0..1) to the fraction of the
// way travelled. kDefaultEase (out-quad: quick start, gentle stop) applies when a tween names no
// ease. Any thread.

namespace engine {

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic, OutBack };

inline constexpr Ease kDefaultEase = Ease::OutQuad;

// `t` is clamped to 0..1; the result is 0 at 0 and 1 at 1 (OutBack overshoots in between).
float ApplyEase(Ease ease, float t);

}  // namespace engine
