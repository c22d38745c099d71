#include "engine/ui/InputCaret.h"

#include <cmath>

#include "engine/core/Scene.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"

namespace engine {

void InputCaret::Draw(Painter& painter, const ScreenPlacement& placement) {
    if (!field_.IsFocused() || !field_.IsActiveAndEnabled()) {
        return;
    }
    double phase = std::fmod(GetScene().GetClock().UnscaledTime(), static_cast<double>(kBlinkPeriod));
    if (phase >= kBlinkPeriod / 2) {
        return;
    }
    const TextLayout& layout = label_.CurrentLayout(placement);
    float lineHeight = layout.bounds.h > 0
                           ? layout.bounds.h / static_cast<float>(std::max(1, layout.lineCount))
                           : label_.FontSize() * placement.pixelsPerUnit * 1.2f;
    float x = 0;
    float y = layout.bounds.y;
    if (!layout.runs.empty()) {
        const GlyphRun& last = layout.runs.back();
        x = last.rect.Right();
        y = last.rect.y;
        lineHeight = last.rect.h;
    } else if (label_.Horizontal() == HorizontalAlignment::Center) {
        x = placement.unscaledWidth / 2;
    } else if (label_.Horizontal() == HorizontalAlignment::Right) {
        x = placement.unscaledWidth;
    }
    float s = placement.scale;
    float width = std::max(1.0f, std::round(kWidth * placement.pixelsPerUnit * s));
    painter.FillRect(
        PixelRect{placement.rect.x + (x + 1) * s, placement.rect.y + y * s, width, lineHeight * s},
        label_.DrawColor().Tinted(GetColor()));
}

}  // namespace engine
