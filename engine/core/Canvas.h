#pragma once
// The root of a screen's layout: a component on an object directly under the scene root whose
// rectangle covers the whole screen in canvas units. The reference resolution (1080 x 1920 layout
// units by default) is scaled to the screen's pixels by a factor between fitting the width
// (match 0) and fitting the height (match 1), blended geometrically; with the screen at the
// reference size one unit is one pixel. Converts points and rectangles between pixels (y down)
// and canvas units (y up). With a camera, the canvas keeps the reference size whatever the
// screen, sits in the world centred on the origin, and the camera maps it to pixels (letterboxed
// by the camera's viewport). Main thread only.
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Geometry.h"

namespace engine {

class Camera;

class Canvas : public Component {
public:
    static constexpr Vec2 kDefaultReferenceResolution{1080, 1920};

    // Settings; call Refresh after changing them.
    Vec2 referenceResolution = kDefaultReferenceResolution;
    float matchWidthOrHeight = 0;
    // Draws through this camera when set (it must outlive the canvas); else fills the screen.
    const Camera* camera = nullptr;

    float ScaleFactor() const;           // pixels per canvas unit
    Vec2 Size() const { return size_; }  // the canvas's extent in canvas units
    // The part of the screen the canvas covers, in pixels ((x, y) its top-left corner).
    Rect PixelArea() const;

    Vec2 PixelsToCanvas(Vec2 pixel) const;
    Vec2 CanvasToPixels(Vec2 point) const;
    // A canvas rectangle as pixels: (x, y) its top-left corner.
    Rect CanvasToPixels(const Rect& rect) const;

    // Re-reads the screen size and settings and resizes the canvas rectangle; the scene calls it
    // whenever the screen size changes.
    void Refresh();

protected:
    void Awake() override { Refresh(); }

private:
    float scaleFactor_ = 1;
    Vec2 size_ = kDefaultReferenceResolution;
    float screenHeight_ = kDefaultReferenceResolution.y;
};

}  // namespace engine
