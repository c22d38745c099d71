#include "engine/ui/Label.h"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "engine/core/GameObject.h"
#include "engine/ui/ScreenSpace.h"

namespace engine {

void Label::SetText(std::string text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    spansValid_ = false;
    layoutValid_ = false;
}

void Label::SetFontStyle(FontStyle style) {
    if (style == fontStyle_) {
        return;
    }
    fontStyle_ = style;
    spansValid_ = false;
    layoutValid_ = false;
}

void Label::SetRichText(RichTextTags tags) {
    if (tags == tags_) {
        return;
    }
    tags_ = tags;
    spansValid_ = false;
    layoutValid_ = false;
}

std::string Label::VisibleText() const {
    if (tags_ == RichTextTags::Literal) {
        return text_;
    }
    const auto* palette = GetServices().Find<ColorPalette>();
    return engine::VisibleText(text_, palette != nullptr ? *palette : DefaultColorPalette());
}

const std::vector<TextSpan>& Label::Spans() {
    if (spansValid_) {
        return spans_;
    }
    // Literal text becomes one span with its tags left in; empty text gives no span.
    if (tags_ == RichTextTags::Literal) {
        spans_.clear();
        if (!text_.empty()) {
            spans_.push_back(TextSpan{text_, TextStyle{}});
        }
    } else {
        const auto* palette = GetServices().Find<ColorPalette>();
        spans_ = ParseRichText(text_, palette != nullptr ? *palette : DefaultColorPalette());
    }
    for (auto& span : spans_) {
        // The base style only adds: what a tag made bold or underlined stays so when the label's
        // own style is Normal.
        if (HasStyle(fontStyle_, FontStyle::Bold)) {
            span.style.weight = FontWeight::Bold;
        }
        span.style.underline = span.style.underline || HasStyle(fontStyle_, FontStyle::Underline);
        span.style.strikethrough = span.style.strikethrough || HasStyle(fontStyle_, FontStyle::Strikethrough);
    }
    spansValid_ = true;
    return spans_;
}

TextLayoutSettings Label::SettingsFor(const ScreenPlacement& placement) const {
    // Laid out at the unscaled size; a scale animation then only stretches the drawing.
    TextLayoutSettings s;
    s.width = placement.unscaledWidth;
    s.height = placement.unscaledHeight;
    // Whole pixels: 40 units at 0.34 pixels per unit are 13.6, laid out at 14. The minimum size is
    // also held at 1 or more, since 12 units at 0.04 would round to 0.
    s.fontSize = std::round(fontSize_ * placement.pixelsPerUnit);
    s.unitScale = placement.pixelsPerUnit;
    s.minFontSize = std::max(1.0f, std::round(minFontSize_ * placement.pixelsPerUnit));
    s.lineSpacing = lineSpacing_;
    s.horizontal = horizontal_;
    s.vertical = vertical_;
    s.wrapping = wrapping_;
    s.overflow = overflow_;
    s.autoSize = autoSize_;
    return s;
}

const TextLayout& Label::CurrentLayout(const ScreenPlacement& placement) {
    TextLayoutSettings settings = SettingsFor(placement);
    const std::vector<TextSpan>& spans = Spans();
    // A new setting that affects the layout must take part in this comparison, or the old layout
    // stays in use. The returned reference points at the cache, which a later call may overwrite.
    if (!layoutValid_ || !(settings == layoutSettings_)) {
        FontCache* fonts = GetServices().Find<FontCache>();
        if (fonts == nullptr) {
            // A scene without fonts shows no text rather than failing; say so once per label.
            if (!missingFontsReported_) {
                spdlog::error("label '{}' has no FontCache service to lay out its text",
                              GetGameObject().Name());
                missingFontsReported_ = true;
            }
            layout_ = TextLayout{};
            return layout_;
        }
        layout_ = LayoutText(spans, settings, *fonts);
        layoutSettings_ = settings;
        layoutValid_ = true;
    }
    return layout_;
}

void Label::Draw(Painter& painter, const ScreenPlacement& placement) {
    if (text_.empty() || placement.scale <= 0) {
        return;
    }
    const TextLayout& layout = CurrentLayout(placement);
    if (horizontalScroll_ == 0 && clip_ == TextClip::None) {
        painter.DrawText(layout, PixelPoint{placement.rect.x, placement.rect.y}, DrawColor(),
                         placement.scale);
        return;
    }
    float shift = horizontalScroll_ * placement.pixelsPerUnit * placement.scale;
    painter.PushClip(placement.rect);
    painter.DrawText(layout, PixelPoint{placement.rect.x - shift, placement.rect.y}, DrawColor(),
                     placement.scale);
    painter.PopClip();
}

std::optional<std::string> Label::LinkAt(PixelPoint screenPoint) {
    return LinkAt(screenPoint, PlacementOf(GetGameObject()));
}

std::optional<std::string> Label::LinkAt(PixelPoint screenPoint, const ScreenPlacement& placement) {
    // This also keeps a zero scale out of the divisions below.
    if (placement.scale <= 0) {
        return std::nullopt;
    }
    const TextLayout& layout = CurrentLayout(placement);
    if (layout.links.empty()) {
        return std::nullopt;
    }
    // Undoes the placement: with the corner at x 100 and a scale of 2, a point at x 150 lies at 25
    // in the layout. The minimum height is passed in the same unscaled pixels, so on screen it
    // follows the scale.
    PixelPoint local{(screenPoint.x - placement.rect.x) / placement.scale,
                     (screenPoint.y - placement.rect.y) / placement.scale};
    return layout.LinkAt(local, minLinkHeight_ * placement.pixelsPerUnit);
}

std::vector<LinkRegion> Label::ScreenLinks() {
    ScreenPlacement placement = PlacementOf(GetGameObject());
    std::vector<LinkRegion> regions;
    if (placement.scale <= 0) {
        return regions;
    }
    for (const auto& link : CurrentLayout(placement).links) {
        const PixelRect& r = link.rect;
        // The reverse of the conversion in LinkAt. These are the layout's own rectangles, without
        // the minimum tap height that LinkAt passes on.
        regions.push_back(LinkRegion{link.id, PixelRect{placement.rect.x + r.x * placement.scale,
                                                        placement.rect.y + r.y * placement.scale,
                                                        r.w * placement.scale, r.h * placement.scale}});
    }
    return regions;
}

}  // namespace engine
