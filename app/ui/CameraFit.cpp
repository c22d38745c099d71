#include "CameraFit.h"

#include <cassert>
#include <cmath>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"

namespace kf {

void CameraFit::Awake() {
    assert(topLeftMarker != nullptr && topRightMarker != nullptr && camera != nullptr);
}

void CameraFit::Start() {
    const engine::Vec3 left = topLeftMarker->GetTransform().LocalPosition();
    const engine::Vec3 right = topRightMarker->GetTransform().LocalPosition();
    requiredScreenWidth = std::hypot(right.x - left.x, right.y - left.y);
    const float aspect = camera->Aspect();
    camera->orthographicSize = requiredScreenWidth * 0.5F / aspect;
    screenWidthUnits = aspect * camera->orthographicSize * 2;
    screenHeightUnits = camera->orthographicSize * 2;
    camera->position = {left.x + screenWidthUnits * 0.5F, left.y - screenHeightUnits * 0.5F, -10};
}

}  // namespace kf
