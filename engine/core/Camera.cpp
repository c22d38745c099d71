/*
 * Maps between world units and surface pixels for an orthographic view. The conversions start from
 * PixelViewport, which first lets FollowScreen rerun the fitter if the screen's version has
 * changed. The camera must therefore be attached to a scene object before it is measured.
 */
#include "engine/core/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Scene.h"

namespace engine {

void Camera::SetFitter(std::function<void(Camera&)> fitter) {
    fitter_ = std::move(fitter);
    // Forgetting the fitted version makes the next line run the new fitter at once, even on an
    // unchanged screen.
    fittedScreen_.reset();
    FollowScreen();
}

void Camera::FollowScreen() const {
    if (!fitter_) {
        return;
    }
    const std::uint64_t version = GetScene().GetScreen().Version();
    if (fittedScreen_ == version) {
        return;
    }
    fittedScreen_ = version;  // first, so the fitter may read the camera
    auto& self = const_cast<Camera&>(*this);
    self.fitter_(self);
}

Rect Camera::PixelViewport() const {
    FollowScreen();
    const Screen& screen = GetScene().GetScreen();
    const float w = static_cast<float>(screen.Width());
    const float h = static_cast<float>(screen.Height());
    return {viewport.x * w, viewport.y * h, viewport.width * w, viewport.height * h};
}

float Camera::Aspect() const {
    const Rect pixels = PixelViewport();
    return pixels.height > 0 ? pixels.width / pixels.height : 1.0F;
}

float Camera::PixelsPerUnit() const {
    return orthographicSize > 0 ? PixelViewport().height / (2 * orthographicSize) : 1.0F;
}

Vec2 Camera::WorldToPixel(Vec2 world) const {
    // Read first because it may run the fitter, which can change the position and size used below.
    const Rect pixels = PixelViewport();
    const float ppu = PixelsPerUnit();
    // World y points up and pixel y down, hence the minus. On a full 1080 x 1920 viewport with
    // orthographicSize 5 the scale is 192, so from a camera at the origin (1, 1) lands on (732,
    // 768).
    return {pixels.x + pixels.width / 2 + (world.x - position.x) * ppu,
            pixels.y + pixels.height / 2 - (world.y - position.y) * ppu};
}

Vec2 Camera::PixelToWorld(Vec2 pixel) const {
    const Rect pixels = PixelViewport();
    const float ppu = PixelsPerUnit();
    return {position.x + (pixel.x - pixels.x - pixels.width / 2) / ppu,
            position.y - (pixel.y - pixels.y - pixels.height / 2) / ppu};
}

Rect Camera::Letterbox(Vec2 shape, Vec2 area) {
    if (shape.x <= 0 || shape.y <= 0 || area.x <= 0 || area.y <= 0) {
        return {0, 0, std::max(area.x, 1.0F), std::max(area.y, 1.0F)};
    }
    const double aspect = static_cast<double>(shape.x) / shape.y;
    double w = area.x;
    double h = std::round(w / aspect);
    // Fitting the width came out too tall, so fit the height instead. Shape 1080 x 1920 in area
    // 1920 x 1080 first gives height 3413, then 608 x 1080 at x 656.
    if (h > area.y) {
        h = area.y;
        w = std::round(h * aspect);
    }
    w = std::max(w, 1.0);
    h = std::max(h, 1.0);
    return {static_cast<float>(std::floor((area.x - w) / 2)),
            static_cast<float>(std::floor((area.y - h) / 2)), static_cast<float>(w), static_cast<float>(h)};
}

}  // namespace engine
