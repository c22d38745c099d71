#pragma once
// A filled rectangle, optionally with rounded corners and a picture stretched over it. Catches
// the pointer by default, so a panel hides what is behind it from taps; set RaycastTarget::Ignore
// for decoration. Main thread only.
#include <string>

#include "engine/ui/Graphic.h"

namespace engine {

class Image : public Graphic {
public:
    Image() : Graphic(RaycastTarget::Catch) {}
    explicit Image(Color color, float cornerRadius = 0) : Image() {
        SetColor(color);
        cornerRadius_ = cornerRadius;
    }

    void Draw(Painter& painter, const ScreenPlacement& placement) override;

    // In canvas units; scaled with the object.
    float CornerRadius() const { return cornerRadius_; }
    void SetCornerRadius(float radius) { cornerRadius_ = radius; }
    // A picture file (PNG); empty for a plain colour. The colour tints the picture.
    const std::string& Sprite() const { return sprite_; }
    void SetSprite(std::string file) { sprite_ = std::move(file); }

private:
    float cornerRadius_ = 0;
    std::string sprite_;
};

}  // namespace engine
