/*
 * Converts between canvas units and pixels along two paths. Without a camera it uses the scale,
 * size and screen height cached by Refresh, so these are stale until Refresh runs again. With a
 * camera the scale and mapping are asked of the camera on each call, and only size_ comes from the
 * cache.
 */
#include "engine/core/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Screen.h"

namespace engine {

float Canvas::ScaleFactor() const {
    return camera != nullptr ? camera->PixelsPerUnit() : scaleFactor_;
}

Rect Canvas::PixelArea() const {
    if (camera != nullptr) {
        return camera->PixelViewport();
    }
    const Screen& screen = GetScene().GetScreen();
    return {0, 0, static_cast<float>(screen.Width()), static_cast<float>(screen.Height())};
}

Vec2 Canvas::PixelsToCanvas(Vec2 pixel) const {
    if (camera != nullptr) {
        // Canvas points count from the bottom-left corner but the world origin is the canvas
        // centre: on a 1080 x 1920 canvas, world (0, 0) is canvas (540, 960).
        return camera->PixelToWorld(pixel) + size_ / 2;
    }
    return {pixel.x / scaleFactor_, (screenHeight_ - pixel.y) / scaleFactor_};
}

Vec2 Canvas::CanvasToPixels(Vec2 point) const {
    if (camera != nullptr) {
        return camera->WorldToPixel(point - size_ / 2);
    }
    return {point.x * scaleFactor_, screenHeight_ - point.y * scaleFactor_};
}

Rect Canvas::CanvasToPixels(const Rect& rect) const {
    if (camera != nullptr) {
        const float ppu = camera->PixelsPerUnit();
        // The top edge is y + height, because canvas y points up.
        const Vec2 topLeft = camera->WorldToPixel(Vec2{rect.x, rect.y + rect.height} - size_ / 2);
        return {topLeft.x, topLeft.y, rect.width * ppu, rect.height * ppu};
    }
    return {rect.x * scaleFactor_, screenHeight_ - (rect.y + rect.height) * scaleFactor_,
            rect.width * scaleFactor_, rect.height * scaleFactor_};
}

void Canvas::Refresh() {
    const Screen& screen = GetScene().GetScreen();
    Vec2 pixels{static_cast<float>(screen.Width()), static_cast<float>(screen.Height())};
    float match = std::clamp(matchWidthOrHeight, 0.0F, 1.0F);
    float widthFit = std::log2(pixels.x / std::max(referenceResolution.x, 1.0F));
    float heightFit = std::log2(pixels.y / std::max(referenceResolution.y, 1.0F));
    // Blending the logarithms gives a geometric mean. Reference 1080 x 1920 on 2160 x 1920 pixels
    // has fits of 2 and 1, so match 0.5 yields about 1.41, not 1.5.
    scaleFactor_ = std::exp2(widthFit + (heightFit - widthFit) * match);
    size_ = camera != nullptr ? referenceResolution : pixels / scaleFactor_;
    screenHeight_ = pixels.y;

    RectTransform& rect = GetTransform();
    rect.SetAnchors({0, 0}, {0, 0});
    rect.SetPivot({0.5F, 0.5F});
    rect.SetSizeDelta(size_);
    // With the pivot in the middle, half the size puts the lower-left corner at the anchor.
    rect.SetAnchoredPosition(size_ / 2);
    rect.SetLocalScale(Vec3::One());
}

}  // namespace engine
