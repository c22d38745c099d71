#pragma once
// Fits the camera to a layout's width: when it starts, it sizes the orthographic camera so the
// two markers of the layout's top corners span the screen's width, and moves the camera so the
// top-left marker sits in the screen's top-left corner. Main thread only.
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

protected:
    void Awake() override;
    void Start() override;
};

}  // namespace kf
