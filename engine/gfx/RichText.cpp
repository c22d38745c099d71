/*
 * Splits markup into styled text in one left-to-right scan. ReadTag checks the shape of what
 * stands between '<' and '>', then StyleStacks checks a colour or size value and records what is
 * open; if either refuses, the characters stay in the text. Text is cut only at an accepted tag,
 * and the piece before it gets the style that held until then. VisibleText runs the same parse, so
 * for a given palette it agrees with the spans on what counts as a tag.
 */
#include "engine/gfx/RichText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace engine {

namespace {

enum class TagKind { Color, Underline, Strike, Bold, Link, Size };

struct Tag {
    TagKind kind = TagKind::Color;
    bool closing = false;
    std::string value;  // argument of an opening tag, quotes removed
};

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Strips one pair of quotes only when both ends match. A lone quote or a mixed pair such as "a' is
// returned unchanged, and the size check keeps a single quote from matching itself.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::optional<TagKind> KindOf(std::string_view name) {
    static const std::map<std::string, TagKind, std::less<>> kinds = {
        {"color", TagKind::Color}, {"colour", TagKind::Color}, {"u", TagKind::Underline},
        {"s", TagKind::Strike},    {"b", TagKind::Bold},       {"link", TagKind::Link},
        {"size", TagKind::Size},
    };
    auto it = kinds.find(Lower(name));
    if (it == kinds.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool TakesValue(TagKind kind) {
    return kind == TagKind::Color || kind == TagKind::Link || kind == TagKind::Size;
}

// `body` is what stands between '<' and '>'.
std::optional<Tag> ReadTag(std::string_view body) {
    Tag tag;
    if (!body.empty() && body.front() == '/') {
        tag.closing = true;
        body.remove_prefix(1);
    }
    std::string_view name = body;
    std::string_view value;
    bool hasValue = false;
    // Splits at the first '=', so later ones belong to the value: link="a=b" yields the value a=b.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
        name = body.substr(0, eq);
        value = Unquote(body.substr(eq + 1));
        hasValue = true;
    }
    auto kind = KindOf(name);
    if (!kind) {
        return std::nullopt;
    }
    tag.kind = *kind;
    // A closing tag carries no argument, so </color=red> is refused and stays in the text.
    if (tag.closing) {
        return hasValue ? std::nullopt : std::optional<Tag>(tag);
    }
    // Colour, link and size need an '=', the other kinds must not have one: <color> and <b=1> are
    // both refused here.
    if (TakesValue(tag.kind) != hasValue) {
        return std::nullopt;
    }
    tag.value = std::string(value);
    return tag;
}

// Holds either an absolute size or a relative one. A size of 0 marks the relative case, in which
// `scale` counts.
struct SizeValue {
    float size = 0;
    float scale = 1;
};

std::optional<SizeValue> ParseSize(std::string_view value) {
    bool percent = !value.empty() && value.back() == '%';
    if (percent) {
        value.remove_suffix(1);
    }
    float number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The number must use up the whole value and be above zero, so "12px", "0" and "-3" are
    // refused. "150%" gives {0, 1.5} and "24" gives {24, 1}.
    if (ec != std::errc{} || end != value.data() + value.size() || number <= 0) {
        return std::nullopt;
    }
    return percent ? SizeValue{0, number / 100.0f} : SizeValue{number, 1};
}

// Open tags per kind; the style of a character is the top of each stack.
class StyleStacks {
public:
    // Returns false without changing any stack when the value is not understood, so the caller can
    // leave the tag in the text.
    bool Push(const Tag& tag, const ColorPalette& palette) {
        switch (tag.kind) {
            case TagKind::Color: {
                std::optional<Color> color = ParseHexColor(tag.value);
                if (!color) {
                    // Hex is tried first, then the name in lower case. Palette keys must therefore
                    // be lower case themselves, or no tag will find them.
                    auto it = palette.find(Lower(tag.value));
                    if (it == palette.end()) {
                        return false;
                    }
                    color = it->second;
                }
                colors_.push_back(*color);
                return true;
            }
            case TagKind::Underline:
                ++underline_;
                return true;
            case TagKind::Strike:
                ++strike_;
                return true;
            case TagKind::Bold:
                ++bold_;
                return true;
            case TagKind::Link:
                links_.push_back(tag.value);
                return true;
            case TagKind::Size: {
                auto size = ParseSize(tag.value);
                if (!size) {
                    return false;
                }
                sizes_.push_back(*size);
                return true;
            }
        }
        return false;
    }

    void Pop(TagKind kind) {
        // The floor at zero keeps a stray closing tag from cancelling an opening tag that comes
        // later.
        auto popCount = [](int& count) { count = std::max(0, count - 1); };
        switch (kind) {
            case TagKind::Color:
                PopBack(colors_);
                break;
            case TagKind::Underline:
                popCount(underline_);
                break;
            case TagKind::Strike:
                popCount(strike_);
                break;
            case TagKind::Bold:
                popCount(bold_);
                break;
            case TagKind::Link:
                PopBack(links_);
                break;
            case TagKind::Size:
                PopBack(sizes_);
                break;
        }
    }

    // Only the innermost colour, size and link count; nested sizes are not multiplied. A 50%
    // inside a 200% gives 0.5, and a percentage inside an absolute size replaces it with a scale
    // of the label's size.
    TextStyle Current() const {
        TextStyle style;
        if (!colors_.empty()) {
            style.color = colors_.back();
        }
        style.underline = underline_ > 0;
        style.strikethrough = strike_ > 0;
        style.weight = bold_ > 0 ? FontWeight::Bold : FontWeight::Regular;
        if (!sizes_.empty()) {
            style.size = sizes_.back().size;
            style.sizeScale = sizes_.back().scale;
        }
        if (!links_.empty()) {
            style.link = links_.back();
        }
        return style;
    }

private:
    template <typename T>
    static void PopBack(std::vector<T>& stack) {
        if (!stack.empty()) {
            stack.pop_back();
        }
    }

    std::vector<Color> colors_;
    std::vector<std::string> links_;
    std::vector<SizeValue> sizes_;
    int underline_ = 0;
    int strike_ = 0;
    int bold_ = 0;
};

// Copies the text, so the spans do not depend on the markup staying alive.
void Append(std::vector<TextSpan>& spans, std::string_view text, const TextStyle& style) {
    if (text.empty()) {
        return;
    }
    if (!spans.empty() && spans.back().style == style) {
        spans.back().text.append(text);
        return;
    }
    spans.push_back(TextSpan{std::string(text), style});
}

}  // namespace

const ColorPalette& DefaultColorPalette() {
    static const ColorPalette palette = {
        {"black", Color::Hex(0x000000)},  {"white", Color::Hex(0xFFFFFF)},  {"red", Color::Hex(0xFF0000)},
        {"green", Color::Hex(0x00FF00)},  {"blue", Color::Hex(0x0000FF)},   {"yellow", Color::Hex(0xFFFF00)},
        {"orange", Color::Hex(0xFF8000)}, {"purple", Color::Hex(0xA020F0)}, {"grey", Color::Hex(0x808080)},
        {"gray", Color::Hex(0x808080)},   {"cyan", Color::Hex(0x00FFFF)},   {"magenta", Color::Hex(0xFF00FF)},
    };
    return palette;
}

std::vector<TextSpan> ParseRichText(std::string_view markup, const ColorPalette& palette) {
    std::vector<TextSpan> spans;
    StyleStacks stacks;
    std::size_t literalStart = 0;
    std::size_t pos = 0;
    while (pos < markup.size()) {
        if (markup[pos] != '<') {
            ++pos;
            continue;
        }
        auto close = markup.find('>', pos + 1);
        // Without a '>' ahead, no later '<' can form a tag either, so the scan stops and the rest
        // is emitted after the loop.
        if (close == std::string_view::npos) {
            break;
        }
        auto tag = ReadTag(markup.substr(pos + 1, close - pos - 1));
        bool taken = false;
        if (tag) {
            // Taken before the stacks change, because the text in front of the tag still has the
            // old style.
            TextStyle before = stacks.Current();
            if (tag->closing) {
                stacks.Pop(tag->kind);
                taken = true;
            } else {
                taken = stacks.Push(*tag, palette);
            }
            if (taken) {
                Append(spans, markup.substr(literalStart, pos - literalStart), before);
                literalStart = close + 1;
            }
        }
        // After a refusal the scan moves one character, not past the '>'. In "a < b <u>c" the
        // first candidate is " b <u", which is refused, and the next step on still finds <u>.
        // `literalStart` stays put, so the refused characters come out with the text around them.
        pos = taken ? close + 1 : pos + 1;
    }
    // Tags still open here apply up to the end of the text.
    Append(spans, markup.substr(literalStart), stacks.Current());
    return spans;
}

std::string VisibleText(std::string_view markup, const ColorPalette& palette) {
    std::string out;
    for (const auto& span : ParseRichText(markup, palette)) {
        out += span.text;
    }
    return out;
}

}  // namespace engine
