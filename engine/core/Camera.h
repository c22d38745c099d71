#pragma once
// An orthographic camera of a world-space scene: it looks at `position` (z towards the scene) and
// shows orthographicSize world units above and below it, on the part of the screen its viewport
// gives; the width follows the viewport's aspect. A Canvas that names it as its camera draws
// through it: its layout sits in the world, centred on the origin, one canvas unit to one world
// unit, and the camera decides where on the screen that lands and at what scale. Outside the
// viewport the screen shows bars. A fitter, when given, sets the camera up again for the screen
// before the camera is next used after the screen's size changed, so no frame, tap or drawing
// meets a camera fitted to the old size. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/core/Component.h"
#include "engine/core/Geometry.h"
#include "engine/core/Screen.h"

namespace engine {

class Camera final : public Component {
public:
    float orthographicSize = 5;
    Vec3 position{0, 0, -10};
    // The part of the screen it draws on, in fractions of the screen's size from its top-left.
    Rect viewport{0, 0, 1, 1};

    // The viewport in surface pixels ((x, y) its top-left corner).
    Rect PixelViewport() const;
    // Width over height of the viewport.
    float Aspect() const;
    // Surface pixels per world unit.
    float PixelsPerUnit() const;
    Vec2 WorldToPixel(Vec2 world) const;
    Vec2 PixelToWorld(Vec2 pixel) const;

    // Runs `fitter` now and whenever the screen's size has changed when the camera is used; an
    // empty one stops that.
    void SetFitter(std::function<void(Camera&)> fitter);

    // The largest rectangle of `shape`'s proportions within `area`, centred, in whole pixels (at
    // least one): where a fixed-shape layout fits, with bars beside or above it.
    static Rect Letterbox(Vec2 shape, Vec2 area);

private:
    // Refits when the screen changed since the last fit. Const because every read of the camera
    // goes through it; the fit is what the camera would have been set to anyway.
    void FollowScreen() const;

    std::function<void(Camera&)> fitter_;
    mutable std::optional<std::uint64_t> fittedScreen_;
};

}  // namespace engine
