/*
 * Derives the camera's viewport, size and position from two markers and the screen size. Start
 * registers Fit as the camera's fitter, and each run works everything out again from the markers'
 * current local positions.
 */
#include "CameraFit.h"

#include <cassert>
#include <cmath>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Ref.h"
#include "engine/core/Screen.h"

namespace kf {

void CameraFit::Awake() {
    assert(topLeftMarker != nullptr && topRightMarker != nullptr && camera != nullptr);
}

void CameraFit::Start() {
    // Fits now, and again before the camera is used on a screen of another size.
    camera->SetFitter([fit = engine::Ref<Component>(*this)](engine::Camera&) {
        // The fitter holds a Ref rather than a bare `this`, and does nothing when the Ref no
        // longer yields a CameraFit.
        if (auto* self = dynamic_cast<CameraFit*>(fit.Get())) {
            self->Fit();
        }
    });
}

void CameraFit::Fit() {
    const engine::Screen& screen = Service<engine::Screen>();
    const engine::Vec3 left = topLeftMarker->GetTransform().LocalPosition();
    const engine::Vec3 right = topRightMarker->GetTransform().LocalPosition();
    requiredScreenWidth = std::hypot(right.x - left.x, right.y - left.y);
    // Without these checks the divisions below could be by a zero screen size.
    if (letterboxHeight > 0 && requiredScreenWidth > 0 && screen.Width() > 0 && screen.Height() > 0) {
        const engine::Vec2 size{static_cast<float>(screen.Width()), static_cast<float>(screen.Height())};
        const engine::Rect box = engine::Camera::Letterbox({requiredScreenWidth, letterboxHeight}, size);
        camera->viewport = {box.x / size.x, box.y / size.y, box.width / size.x, box.height / size.y};
    }
    const float aspect = camera->Aspect();
    // orthographicSize is half the visible height: markers 16 units apart at aspect 2 give 4, so
    // the view is 16 by 8 and its centre lies 8 right of and 4 below the left marker.
    camera->orthographicSize = requiredScreenWidth * 0.5F / aspect;
    screenWidthUnits = aspect * camera->orthographicSize * 2;
    screenHeightUnits = camera->orthographicSize * 2;
    camera->position = {left.x + screenWidthUnits * 0.5F, left.y - screenHeightUnits * 0.5F, -10};
}

}  // namespace kf
