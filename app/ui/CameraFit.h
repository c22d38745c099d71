#pragma once
// Fits the camera to a layout's width: when it starts, it sizes the orthographic camera so the
// two markers of the layout's top corners span the screen's width, and moves the camera so the
// top-left marker sits in the screen's top-left corner. Given the layout's height, it first
// narrows the camera's viewport to the layout's proportions (letterboxed, centred), so the whole
// layout shows at any window size. It is the camera's fitter, so the camera is fitted again for
// a new screen size before anything uses it. Main thread only.
#include "engine/core/Component.h"

namespace engine {
class Camera;
class GameObject;
}  // namespace engine

namespace kf {

class CameraFit final : public engine::Component {
public:
    float screenWidthUnits = 0;
    float screenHeightUnits = 0;
    float requiredScreenWidth = 0;
    engine::GameObject* topLeftMarker = nullptr;   // set by the builder
    engine::GameObject* topRightMarker = nullptr;  // set by the builder
    engine::Camera* camera = nullptr;              // set by the builder
    // The layout's height in world units; 0 fits the width alone on the whole screen.
    float letterboxHeight = 0;

    void Fit();

protected:
    void Awake() override;
    void Start() override;
};

}  // namespace kf
