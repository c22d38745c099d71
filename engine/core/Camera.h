#pragma once
// An orthographic camera of a world-space scene: it looks at `position` (z towards the scene) and
// shows orthographicSize world units above and below it; the width follows the screen's aspect.
// The UI canvases draw without it; world-space content and the layout helpers that fit a camera
// read it. Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Geometry.h"
#include "engine/core/Screen.h"

namespace engine {

class Camera final : public Component {
public:
    float orthographicSize = 5;
    Vec3 position{0, 0, -10};

    // Width over height of the surface it draws on.
    float Aspect() const {
        const Screen& screen = Service<Screen>();
        return screen.Height() > 0 ? static_cast<float>(screen.Width()) / static_cast<float>(screen.Height())
                                   : 1.0F;
    }
};

}  // namespace engine
