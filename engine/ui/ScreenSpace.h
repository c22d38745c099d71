#pragma once
// Where scene objects are on the screen: world canvas units (y up) to surface pixels (y down)
// through the scene's Canvas. Without a canvas one unit is one pixel. Main thread only.
#include "engine/core/Geometry.h"
#include "engine/gfx/PixelRect.h"
#include "engine/ui/Graphic.h"

namespace engine {

class GameObject;
class Scene;

ScreenPlacement PlacementOf(const GameObject& object);
PixelRect ToScreen(Scene& scene, const Rect& worldRect);
Vec2 ToCanvas(Scene& scene, PixelPoint screenPoint);
float PixelsPerUnit(Scene& scene);

}  // namespace engine
