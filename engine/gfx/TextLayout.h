#pragma once
// Lays styled text out in a box: word wrapping, alignment, optional shrink-to-fit, and the
// rectangles of underlines, strike lines and links. Positions are pixels relative to the box's
// top-left corner. Main thread only (measures with SDL_ttf through the font cache).
#include <optional>
#include <string>
#include <vector>

#include "engine/gfx/Color.h"
#include "engine/gfx/FontCache.h"
#include "engine/gfx/PixelRect.h"
#include "engine/gfx/RichText.h"

namespace engine {

enum class HorizontalAlignment { Left, Center, Right };
enum class VerticalAlignment { Top, Middle, Bottom };
enum class TextWrapping { Wrap, NoWrap };
// Truncate drops lines that leave the box. Ellipsis also drops them, and ends a line that is too
// wide, or the last line kept when some were dropped, in "…".
enum class TextOverflow { Overflow, Truncate, Ellipsis };
enum class TextAutoSize { Off, ShrinkToFit };

struct TextLayoutSettings {
    float width = 0;        // box width in pixels; the wrapping width
    float height = 0;       // box height in pixels
    float fontSize = 16;    // pixels
    float unitScale = 1;    // pixels per label unit, for <size=N>
    float minFontSize = 8;  // smallest size ShrinkToFit tries, pixels
    float lineSpacing = 1;  // factor on the font's line distance
    HorizontalAlignment horizontal = HorizontalAlignment::Left;
    VerticalAlignment vertical = VerticalAlignment::Top;
    TextWrapping wrapping = TextWrapping::Wrap;
    TextOverflow overflow = TextOverflow::Overflow;
    TextAutoSize autoSize = TextAutoSize::Off;

    friend bool operator==(const TextLayoutSettings&, const TextLayoutSettings&) = default;
};

// One piece of text drawn with one font and colour; `rect` is where its rendered image goes.
// Without a colour of its own a run takes the colour the text is drawn with, so a label can
// change colour every frame without being laid out again.
struct GlyphRun {
    std::string text;
    TTF_Font* font = nullptr;
    std::optional<Color> color;
    PixelRect rect;
};

struct DecorationLine {
    PixelRect rect;
    std::optional<Color> color;
};

// The area of one line's part of a link; a link broken over two lines has two regions.
struct LinkRegion {
    std::string id;
    PixelRect rect;
};

struct TextLayout {
    std::vector<GlyphRun> runs;
    std::vector<DecorationLine> decorations;
    std::vector<LinkRegion> links;
    PixelRect bounds;    // extent of all lines
    float fontSize = 0;  // size used, after shrinking
    int lineCount = 0;

    // Id of the link under `point` (box coordinates), if any. A link region lower than
    // `minHeight` pixels answers over that height, centred on its line; where such areas overlap,
    // the link whose line is nearest wins, and a point on a link's own text always gets that link.
    std::optional<std::string> LinkAt(PixelPoint point, float minHeight = 0) const;
};

TextLayout LayoutText(const std::vector<TextSpan>& spans, const TextLayoutSettings& settings,
                      FontCache& fonts);

}  // namespace engine
