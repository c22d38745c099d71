/*
 * Makes one painter call per draw: the sprite if set, without corner rounding, else a fill.
 */
#include "engine/ui/Image.h"

namespace engine {

void Image::Draw(Painter& painter, const ScreenPlacement& placement) {
    Color color = DrawColor();
    if (!sprite_.empty()) {
        painter.DrawImage(sprite_, placement.rect, color);
        return;
    }
    float radius = cornerRadius_ * placement.pixelsPerUnit * placement.scale;
    // A radius under half a pixel is drawn square.
    if (radius >= 0.5f) {
        painter.FillRoundedRect(placement.rect, radius, color);
    } else {
        painter.FillRect(placement.rect, color);
    }
}

}  // namespace engine
