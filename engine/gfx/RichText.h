#pragma once
// Parses rich-text markup into runs of styled text. Tags: <color=NAME|#RRGGBB[AA]>, <u>, <s>, <b>,
// <link="ID">, <size=N|N%>, each closed by its own </tag>. Every tag kind keeps its own stack, so
// closing tags out of order (</color></u>) still close what they name; a closing tag with
// nothing open is dropped, and anything that is not a known tag stays as literal text.
// Pure functions; any thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gfx/Color.h"
#include "engine/gfx/FontCache.h"

namespace engine {

struct TextStyle {
    std::optional<Color> color;  // nullopt: the label's own colour
    bool underline = false;
    bool strikethrough = false;
    FontWeight weight = FontWeight::Regular;
    float size = 0;       // absolute size in label units; 0 keeps the label's size
    float sizeScale = 1;  // relative size (from <size=N%>), used when `size` is 0
    std::string link;     // id of the enclosing link, empty outside links

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct TextSpan {
    std::string text;
    TextStyle style;

    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Colour names the <color=NAME> tag understands; the app may replace or extend them.
using ColorPalette = std::map<std::string, Color, std::less<>>;
const ColorPalette& DefaultColorPalette();

// Adjacent spans of equal style are merged; empty spans are dropped.
std::vector<TextSpan> ParseRichText(std::string_view markup,
                                    const ColorPalette& palette = DefaultColorPalette());

// The text a reader sees: markup with every recognised tag removed.
std::string VisibleText(std::string_view markup, const ColorPalette& palette = DefaultColorPalette());

}  // namespace engine
