#pragma once
// Base of the components that draw something in their object's rectangle (Image, Label and the
// widgets' own parts). The scene renderer calls Draw once per drawn frame, parents before
// children, with the rectangle already placed on the screen. A graphic marked as a raycast
// target also catches the pointer, so what lies behind it cannot be tapped through it.
// Main thread only.
#include "engine/core/Component.h"
#include "engine/gfx/Color.h"
#include "engine/gfx/Painter.h"
#include "engine/gfx/PixelRect.h"

namespace engine {

// Where an object sits on the screen at the moment.
struct ScreenPlacement {
    PixelRect rect;           // with every scale on the way applied
    float scale = 1;          // the object's accumulated scale (its smaller axis)
    float pixelsPerUnit = 1;  // canvas units to pixels, before `scale`
    float unscaledWidth = 0;  // the rectangle's size in pixels without the scales
    float unscaledHeight = 0;
};

enum class RaycastTarget { Ignore, Catch };

class Graphic : public Component {
public:
    virtual void Draw(Painter& painter, const ScreenPlacement& placement) = 0;

    Color GetColor() const { return color_; }
    void SetColor(Color color) { color_ = color; }
    // A multiplier set by a controlling widget (a button's pressed or disabled look).
    void SetTint(Color tint) { tint_ = tint; }
    Color Tint() const { return tint_; }
    // The colour as drawn.
    Color DrawColor() const { return color_.Tinted(tint_); }

    RaycastTarget GetRaycastTarget() const { return raycastTarget_; }
    void SetRaycastTarget(RaycastTarget target) { raycastTarget_ = target; }

protected:
    explicit Graphic(RaycastTarget raycastTarget) : raycastTarget_(raycastTarget) {}

private:
    Color color_ = colors::White;
    Color tint_ = colors::White;
    RaycastTarget raycastTarget_ = RaycastTarget::Ignore;
};

}  // namespace engine
