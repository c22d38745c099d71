#pragma once
// Walks the objects of a scene as they are seen: active objects only, parents before children,
// children in order (later ones in front), skipping objects scaled to nothing, with each object's
// place on the screen and the clip its RectMask ancestors make. Inside a RectMask an object wholly
// outside the mask is visited but its children are not: children of masked content (the rows of
// a scroll view) are expected to lie within their parent. Drawing, pointer hit tests, the screen
// dump and the scripted driver all see the screen through it. Main thread only.
#include <functional>

#include "engine/gfx/PixelRect.h"
#include "engine/ui/Graphic.h"

namespace engine {

class GameObject;
class Scene;

struct UiNode {
    GameObject& object;
    ScreenPlacement placement;
    PixelRect clip;  // where this object may show; the screen, narrowed by masks above it
    int depth = 0;   // 0 for the children of the scene root

    // The part of the object that shows on the screen (empty when clipped away).
    PixelRect VisibleRect() const { return placement.rect.Intersection(clip); }
};

enum class WalkStep { Descend, SkipChildren };

void WalkVisible(Scene& scene, const std::function<WalkStep(const UiNode&)>& visit);

}  // namespace engine
