#pragma once
// A text in its object's rectangle: rich-text tags (colour, underline, strike, bold, size,
// links), a base font size in canvas units and a base style, alignment, wrapping and overflow.
// The layout is kept until the text, the settings or the size on screen change, so a label that
// only changes colour is not laid out again. Needs the scene's FontCache service (and uses a
// ColorPalette service when one is provided). Does not catch the pointer unless asked to.
// Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "engine/gfx/TextLayout.h"
#include "engine/ui/Graphic.h"

namespace engine {

// Style applied to the whole text, under whatever its tags add.
enum class FontStyle : unsigned { Normal = 0, Bold = 1, Underline = 2, Strikethrough = 4 };
constexpr FontStyle operator|(FontStyle a, FontStyle b) {
    return static_cast<FontStyle>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasStyle(FontStyle set, FontStyle flag) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

enum class RichTextTags { Parse, Literal };
// Whether text that does not fit may be drawn beyond the label's rectangle.
enum class TextClip { None, ToBox };

class Label : public Graphic {
public:
    Label() : Graphic(RaycastTarget::Ignore) {}
    explicit Label(std::string text, float fontSize = 40) : Label() {
        text_ = std::move(text);
        fontSize_ = fontSize;
    }

    void Draw(Painter& painter, const ScreenPlacement& placement) override;

    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    // The text as a reader sees it, tags removed.
    std::string VisibleText() const;

    float FontSize() const { return fontSize_; }  // canvas units
    void SetFontSize(float size) { fontSize_ = size; }
    FontStyle GetFontStyle() const { return fontStyle_; }
    void SetFontStyle(FontStyle style);
    HorizontalAlignment Horizontal() const { return horizontal_; }
    VerticalAlignment Vertical() const { return vertical_; }
    void SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical) {
        horizontal_ = horizontal;
        vertical_ = vertical;
    }
    void SetWrapping(TextWrapping wrapping) { wrapping_ = wrapping; }
    void SetOverflow(TextOverflow overflow) { overflow_ = overflow; }
    // Shrinks the font, down to `minSize` canvas units, until the text fits its rectangle.
    void SetAutoSize(TextAutoSize autoSize, float minSize = 12) {
        autoSize_ = autoSize;
        minFontSize_ = minSize;
    }
    void SetLineSpacing(float factor) { lineSpacing_ = factor; }
    // Decoration, not content (the loading panel's falling code lines): drawn, but left out of the
    // screen dump, the driver's text searches and anything that reads the screen to a user.
    void SetDecorative(bool decorative) { decorative_ = decorative; }
    bool IsDecorative() const { return decorative_; }
    // A link answers taps over at least this height in canvas units, whatever its text size
    // (48 dp on a canvas 1080 units wide for a 360 dp phone: a finger's width).
    void SetMinimumLinkHeight(float units) { minLinkHeight_ = units; }
    float MinimumLinkHeight() const { return minLinkHeight_; }
    static constexpr float kDefaultMinimumLinkHeight = 144;
    // Shifts the drawn text left by `units` canvas units, clipped to the label's rectangle: an
    // input field keeps its caret in view so. Links and hit tests ignore it.
    void SetHorizontalScroll(float units) { horizontalScroll_ = units; }
    float HorizontalScroll() const { return horizontalScroll_; }
    // ToBox draws nothing outside the label's rectangle, scrolled or not (an input field's text).
    void SetClip(TextClip clip) { clip_ = clip; }
    void SetRichText(RichTextTags tags);

    // The link under a point on the screen, as the label stands now (see SetMinimumLinkHeight).
    std::optional<std::string> LinkAt(PixelPoint screenPoint);
    // The same, for a placement the caller already has (the pointer's hit test).
    std::optional<std::string> LinkAt(PixelPoint screenPoint, const ScreenPlacement& placement);
    // The link regions in screen pixels, as the label stands now.
    std::vector<LinkRegion> ScreenLinks();
    // The layout for the label's current place on the screen, with the box's top-left corner at
    // `origin` in unscaled pixels; for measuring and tests.
    const TextLayout& CurrentLayout(const ScreenPlacement& placement);

private:
    TextLayoutSettings SettingsFor(const ScreenPlacement& placement) const;
    const std::vector<TextSpan>& Spans();

    std::string text_;
    float fontSize_ = 40;
    FontStyle fontStyle_ = FontStyle::Normal;
    HorizontalAlignment horizontal_ = HorizontalAlignment::Left;
    VerticalAlignment vertical_ = VerticalAlignment::Top;
    TextWrapping wrapping_ = TextWrapping::Wrap;
    TextOverflow overflow_ = TextOverflow::Overflow;
    TextAutoSize autoSize_ = TextAutoSize::Off;
    float minFontSize_ = 12;
    float lineSpacing_ = 1;
    float minLinkHeight_ = kDefaultMinimumLinkHeight;
    float horizontalScroll_ = 0;
    bool decorative_ = false;
    TextClip clip_ = TextClip::None;
    RichTextTags tags_ = RichTextTags::Parse;

    // Cached: the parsed text until the text or its style changes, the layout until anything does.
    std::vector<TextSpan> spans_;
    bool spansValid_ = false;
    TextLayout layout_;
    TextLayoutSettings layoutSettings_;
    bool layoutValid_ = false;
    bool missingFontsReported_ = false;
};

}  // namespace engine
