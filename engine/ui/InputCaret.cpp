/*
 * Draws a text field's selection and blinking caret, scrolls its label to keep the caret visible,
 * and turns a screen point into a text offset. All of this works from the label's current layout,
 * in pixels before the object's scale, with RunRanges linking the drawn runs to byte offsets in
 * the label's text. The horizontal scroll lives on the label in canvas units: KeepCaretInView
 * writes it, while Draw and OffsetAt apply it in opposite directions.
 */
#include "engine/ui/InputCaret.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Utf8.h"
#include "engine/gfx/FontCache.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScreenSpace.h"

namespace engine {

std::vector<InputCaret::RunRange> InputCaret::RunRanges(const TextLayout& layout) const {
    // Runs show the text in order; only the spaces where a line wraps are left out.
    const std::string& text = label_.Text();
    std::vector<RunRange> ranges;
    std::size_t from = 0;
    for (const GlyphRun& run : layout.runs) {
        // Searching from the previous run's end keeps repeated words apart: "go go" wrapped after
        // the first word gives 0-2 and 3-5, with the space in neither range. A run whose text is
        // not found is placed at that end, so there is still one range per run, at the same index.
        std::size_t at = text.find(run.text, from);
        if (at == std::string::npos) {
            at = from;
        }
        ranges.push_back(RunRange{at, std::min(text.size(), at + run.text.size())});
        from = ranges.back().end;
    }
    return ranges;
}

// Width of the run's first `bytes` bytes, measured as one string. The count has to end on a
// character boundary, because the text is cut by bytes. A full run returns its rectangle's width,
// so the caret meets the run's edge exactly.
float InputCaret::RunPrefixWidth(const TextLayout& layout, std::size_t run, std::size_t bytes) {
    auto* fonts = GetServices().Find<FontCache>();
    const GlyphRun& glyphs = layout.runs[run];
    if (fonts == nullptr || bytes == 0) {
        return 0;
    }
    if (bytes >= glyphs.text.size()) {
        return glyphs.rect.w;
    }
    return static_cast<float>(
        fonts->MeasureWidth(glyphs.font, std::string_view(glyphs.text).substr(0, bytes)));
}

InputCaret::Spot InputCaret::SpotAt(const TextLayout& layout, const ScreenPlacement& placement,
                                    std::size_t offset) {
    // With no runs to stand on, the caret takes its place from the alignment and its height from
    // the average line, or from 1.2 times the font size when the bounds have no height.
    if (layout.runs.empty()) {
        Spot spot;
        spot.y = layout.bounds.y;
        spot.height = layout.bounds.h > 0
                          ? layout.bounds.h / static_cast<float>(std::max(1, layout.lineCount))
                          : label_.FontSize() * placement.pixelsPerUnit * 1.2f;
        if (label_.Horizontal() == HorizontalAlignment::Center) {
            spot.x = placement.unscaledWidth / 2;
        } else if (label_.Horizontal() == HorizontalAlignment::Right) {
            spot.x = placement.unscaledWidth;
        }
        return spot;
    }
    std::vector<RunRange> ranges = RunRanges(layout);
    std::size_t run = ranges.size() - 1;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // An offset in the space dropped at a wrap belongs to the next run: in "hello world"
        // broken into 0-5 and 6-11, offset 5 gives the start of the second line. Offsets past the
        // last range stay on the last run.
        if (offset < ranges[i].end || (offset == ranges[i].end && i + 1 == ranges.size())) {
            run = i;
            break;
        }
    }
    const PixelRect& rect = layout.runs[run].rect;
    std::size_t within = offset > ranges[run].begin ? offset - ranges[run].begin : 0;
    return Spot{rect.x + RunPrefixWidth(layout, run, within), rect.y, rect.h};
}

void InputCaret::Draw(Painter& painter, const ScreenPlacement& placement) {
    if (!field_.IsFocused() || !field_.IsActiveAndEnabled()) {
        return;
    }
    const TextLayout& layout = label_.CurrentLayout(placement);
    float s = placement.scale;
    float scroll = label_.HorizontalScroll() * placement.pixelsPerUnit;
    auto toScreen = [&](float x, float y, float w, float h) {
        // The scroll is taken off before scaling, since both it and the layout are in unscaled
        // pixels.
        return PixelRect{placement.rect.x + (x - scroll) * s, placement.rect.y + y * s, w * s, h * s};
    };
    painter.PushClip(placement.rect);
    if (field_.SelectionStart() != field_.SelectionEnd()) {
        std::vector<RunRange> ranges = RunRanges(layout);
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            // Clips the selection to this run: 3 to 8 over the ranges 0-5 and 6-11 paints 3-5 and
            // 6-8, one rectangle per run.
            std::size_t from = std::max(ranges[i].begin, field_.SelectionStart());
            std::size_t to = std::min(ranges[i].end, field_.SelectionEnd());
            if (from >= to) {
                continue;
            }
            const PixelRect& rect = layout.runs[i].rect;
            float left = rect.x + RunPrefixWidth(layout, i, from - ranges[i].begin);
            float right = rect.x + RunPrefixWidth(layout, i, to - ranges[i].begin);
            painter.FillRect(toScreen(left, rect.y, right - left, rect.h), kSelection.Tinted(GetColor()));
        }
    }
    double phase = std::fmod(GetScene().GetClock().UnscaledTime(), static_cast<double>(kBlinkPeriod));
    if (phase < kBlinkPeriod / 2) {
        Spot spot = SpotAt(layout, placement, field_.CaretPosition());
        // Rounded to whole pixels and at least one, so the caret does not vanish at small scales.
        float width = std::max(1.0f, std::round(kWidth * placement.pixelsPerUnit * s));
        painter.FillRect(PixelRect{placement.rect.x + (spot.x - scroll + 1) * s,
                                   placement.rect.y + spot.y * s, width, spot.height * s},
                         label_.DrawColor().Tinted(GetColor()));
    }
    painter.PopClip();
}

void InputCaret::KeepCaretInView() {
    ScreenPlacement placement = PlacementOf(GetGameObject());
    // Losing focus brings the text back to its start. The size checks also keep the division by
    // pixels per unit at the end valid.
    if (!field_.IsFocused() || placement.pixelsPerUnit <= 0 || placement.scale <= 0) {
        label_.SetHorizontalScroll(0);
        return;
    }
    const TextLayout& layout = label_.CurrentLayout(placement);
    float ppu = placement.pixelsPerUnit;
    float view = placement.unscaledWidth - (kWidth + 1) * ppu;  // room for the caret itself
    float scroll = label_.HorizontalScroll() * ppu;
    float caret = SpotAt(layout, placement, field_.CaretPosition()).x;
    scroll = std::min(scroll, std::max(0.0f, layout.bounds.Right() - view));  // no empty room after the text
    // Brings a caret beyond the right edge into view: with a view of 200 and the caret at 450, a
    // scroll of 0 becomes 250. The next line handles the left edge and comes last, so in a box too
    // narrow for the caret the left edge wins.
    scroll = std::max(scroll, caret - view);
    scroll = std::max(0.0f, std::min(scroll, caret));
    label_.SetHorizontalScroll(scroll / ppu);
}

std::size_t InputCaret::OffsetAt(PixelPoint screenPoint) {
    ScreenPlacement placement = PlacementOf(GetGameObject());
    if (placement.scale <= 0) {
        return label_.Text().size();
    }
    const TextLayout& layout = label_.CurrentLayout(placement);
    if (layout.runs.empty()) {
        return 0;
    }
    // Reverses the mapping in Draw: with the box at 100, scale 2 and a scroll of 30 pixels, a
    // point at 160 becomes 60 / 2 + 30 = 60.
    PixelPoint local{(screenPoint.x - placement.rect.x) / placement.scale +
                         label_.HorizontalScroll() * placement.pixelsPerUnit,
                     (screenPoint.y - placement.rect.y) / placement.scale};
    // The line nearest the point, then the boundary on it nearest the point.
    float lineY = layout.runs.front().rect.y;
    float bestDistance = std::numeric_limits<float>::max();
    for (const GlyphRun& run : layout.runs) {
        float distance =
            local.y < run.rect.y ? run.rect.y - local.y : std::max(0.0f, local.y - run.rect.Bottom());
        if (distance < bestDistance) {
            bestDistance = distance;
            lineY = run.rect.y;
        }
    }
    const std::string& text = label_.Text();
    std::vector<RunRange> ranges = RunRanges(layout);
    std::size_t best = 0;
    bestDistance = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const PixelRect& rect = layout.runs[i].rect;
        // Runs count as one line only if their y is exactly equal; lineY was copied from a run, so
        // at least one matches.
        if (rect.y != lineY) {
            continue;
        }
        // Tests the end of the range too, so the caret can land after the last character. Stepping
        // with utf8::Next keeps offsets off the middle of a character, and on a tie the earlier
        // boundary stays.
        for (std::size_t at = ranges[i].begin;; at = utf8::Next(text, at)) {
            float x = rect.x + RunPrefixWidth(layout, i, at - ranges[i].begin);
            if (std::abs(x - local.x) < bestDistance) {
                bestDistance = std::abs(x - local.x);
                best = at;
            }
            if (at >= ranges[i].end) {
                break;
            }
        }
    }
    return best;
}

}  // namespace engine
