/*
 * Maps between the y-up canvas and the y-down surface, leaving the arithmetic to the scene's
 * Canvas when there is one and flipping y against the screen height otherwise. PlacementOf builds
 * on these helpers to give a graphic its rectangle and scales.
 */
#include "engine/ui/ScreenSpace.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace engine {

PixelRect ToScreen(Scene& scene, const Rect& worldRect) {
    if (const Canvas* canvas = scene.FindComponent<Canvas>(Include::Inactive)) {
        Rect r = canvas->CanvasToPixels(worldRect);
        return PixelRect{r.x, r.y, r.width, r.height};
    }
    float height = static_cast<float>(scene.GetScreen().Height());
    // The top edge in pixels comes from the upper edge in units: on a screen 600 high, y 100 with
    // height 50 gives 600 - 150 = 450.
    return PixelRect{worldRect.x, height - (worldRect.y + worldRect.height), worldRect.width,
                     worldRect.height};
}

Vec2 ToCanvas(Scene& scene, PixelPoint screenPoint) {
    if (const Canvas* canvas = scene.FindComponent<Canvas>(Include::Inactive)) {
        return canvas->PixelsToCanvas(Vec2{screenPoint.x, screenPoint.y});
    }
    return Vec2{screenPoint.x, static_cast<float>(scene.GetScreen().Height()) - screenPoint.y};
}

float PixelsPerUnit(Scene& scene) {
    const Canvas* canvas = scene.FindComponent<Canvas>(Include::Inactive);
    return canvas != nullptr ? canvas->ScaleFactor() : 1.0f;
}

ScreenPlacement PlacementOf(const GameObject& object) {
    Scene& scene = object.GetScene();
    const RectTransform& transform = object.GetTransform();
    ScreenPlacement placement;
    placement.pixelsPerUnit = PixelsPerUnit(scene);
    placement.rect = ToScreen(scene, transform.WorldRect());
    Vec2 scale = transform.WorldScale();
    // One factor for both axes, ignoring mirroring: a scale of (-2, 1) gives 1.
    placement.scale = std::min(std::abs(scale.x), std::abs(scale.y));
    Vec2 size = transform.Size();
    // Size without the world scale, but in pixels.
    placement.unscaledWidth = size.x * placement.pixelsPerUnit;
    placement.unscaledHeight = size.y * placement.pixelsPerUnit;
    return placement;
}

}  // namespace engine
