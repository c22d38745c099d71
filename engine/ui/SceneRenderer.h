#pragma once
// Draws a scene onto a painter: the background (within the canvas's camera viewport, with black
// bars around it when the canvas is letterboxed), then every enabled Graphic of every visible
// object in tree order, clipped by RectMasks. Graphics wholly outside their clip are not drawn,
// so a long scrolled list costs little more than the rows in view. Main thread only.
#include "engine/gfx/Color.h"
#include "engine/gfx/Painter.h"

namespace engine {

class Scene;

struct RenderStats {
    int objects = 0;  // visible objects walked
    int drawn = 0;    // graphics drawn
    int culled = 0;   // graphics skipped as outside their clip
};

RenderStats RenderScene(Scene& scene, Painter& painter, Color background);

}  // namespace engine
