#include "engine/core/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Screen.h"

namespace engine {

Vec2 Canvas::PixelsToCanvas(Vec2 pixel) const {
    return {pixel.x / scaleFactor_, (screenHeight_ - pixel.y) / scaleFactor_};
}

Vec2 Canvas::CanvasToPixels(Vec2 point) const {
    return {point.x * scaleFactor_, screenHeight_ - point.y * scaleFactor_};
}

Rect Canvas::CanvasToPixels(const Rect& rect) const {
    return {rect.x * scaleFactor_, screenHeight_ - (rect.y + rect.height) * scaleFactor_,
            rect.width * scaleFactor_, rect.height * scaleFactor_};
}

void Canvas::Refresh() {
    const Screen& screen = GetScene().GetScreen();
    Vec2 pixels{static_cast<float>(screen.Width()), static_cast<float>(screen.Height())};
    float match = std::clamp(matchWidthOrHeight, 0.0F, 1.0F);
    float widthFit = std::log2(pixels.x / std::max(referenceResolution.x, 1.0F));
    float heightFit = std::log2(pixels.y / std::max(referenceResolution.y, 1.0F));
    scaleFactor_ = std::exp2(widthFit + (heightFit - widthFit) * match);
    size_ = pixels / scaleFactor_;
    screenHeight_ = pixels.y;

    RectTransform& rect = GetTransform();
    rect.SetAnchors({0, 0}, {0, 0});
    rect.SetPivot({0.5F, 0.5F});
    rect.SetSizeDelta(size_);
    rect.SetAnchoredPosition(size_ / 2);
    rect.SetLocalScale(Vec3::One());
}

}  // namespace engine
