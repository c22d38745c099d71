#include "engine/gfx/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Utf8.h"

namespace engine {

namespace {

// A tolerance for comparing measured widths against the box, so that rounding never wraps a
// line that exactly fits.
constexpr float kFitSlack = 0.5f;

constexpr std::string_view kEllipsis = "\u2026";

// Sits at the same index as its span in `spans_` and is rebuilt for each size tried. `style`
// points into the caller's span.
struct ResolvedSpan {
    TTF_Font* font = nullptr;
    const FontMetrics* metrics = nullptr;
    std::optional<Color> color;
    const TextStyle* style = nullptr;
};

// `width` is set while splitting and wrapping. Pieces made for an ellipsis leave it 0, because
// LineWidth and Place measure the joined text again.
struct Piece {
    int span = 0;
    std::string_view text;
    float width = 0;
};

enum class ItemKind { Word, Space, Break };

// A word holds several pieces when the style changes inside it: "un<b>do</b>" is one word of two
// pieces, so the style change is not a place to wrap.
struct Item {
    ItemKind kind = ItemKind::Word;
    std::vector<Piece> pieces;
    float width = 0;
    int span = 0;  // for Space and Break: the span it came from
};

struct Line {
    std::vector<Piece> pieces;
    int heightSpan = 0;  // span whose font sets the height of an empty line
};

struct BuildResult {
    std::vector<Line> lines;
    bool splitWords = false;
};

// One layout of one text. The steps, each at one font size:
//   Resolve   each span's font at the size (a span's own <size=N>, or the label size times its scale);
//   Tokenise  the spans into words, spaces and line breaks, a word spanning several styles kept whole;
//   BuildLines  greedy wrapping: a word goes on the line while it fits, else starts the next one;
//   Place     lines stacked top-down, each run positioned on its line's baseline, then aligned.
// Shrink-to-fit repeats this at smaller sizes; an ellipsis is applied last, to the size that won.
class Layouter {
public:
    Layouter(const std::vector<TextSpan>& spans, const TextLayoutSettings& settings, FontCache& fonts)
        : spans_(spans), settings_(settings), fonts_(fonts) {}

    TextLayout Run() {
        bool ellipsis = settings_.overflow == TextOverflow::Ellipsis;
        // Shrinking comes first; only a text that still does not fit at the size found is cut.
        ellipsize_ = ellipsis && settings_.autoSize == TextAutoSize::Off;
        TextLayout sized = Sized();
        if (!ellipsis || ellipsize_ || Fits(sized)) {
            return sized;
        }
        // This also turns DropsLines on, so the repeated layout at the same size first drops lines
        // below the box and then cuts the remaining ones.
        ellipsize_ = true;
        return Layout(sized.fontSize);
    }

private:
    TextLayout Sized() {
        if (settings_.autoSize == TextAutoSize::Off) {
            return Layout(settings_.fontSize);
        }
        TextLayout full = Layout(settings_.fontSize);
        if (Fits(full)) {
            return full;
        }
        // Largest whole pixel size that fits, by bisection; the minimum is used when none does.
        int low = std::max(1, static_cast<int>(std::floor(settings_.minFontSize)));
        // The full size has already failed, so the search starts below it: with 20 and a minimum
        // of 10 the range is 10 to 19 and 14 is tried first. Halving relies on a text that fits at
        // one size also fitting at smaller ones. An empty range goes straight to the minimum.
        int high = static_cast<int>(std::floor(settings_.fontSize)) - 1;
        std::optional<TextLayout> best;
        while (low <= high) {
            int mid = (low + high) / 2;
            TextLayout trial = Layout(static_cast<float>(mid));
            if (Fits(trial)) {
                best = std::move(trial);
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }
        return best ? std::move(*best) : Layout(std::max(1.0f, settings_.minFontSize));
    }

    // A word broken between characters counts as not fitting even when its lines lie inside the
    // box, so shrinking goes on in search of a size that keeps words whole. The flag comes from
    // the latest Layout call.
    bool Fits(const TextLayout& layout) const {
        return !splitWords_ && layout.bounds.h <= settings_.height + kFitSlack &&
               layout.bounds.w <= settings_.width + kFitSlack;
    }

    TextLayout Layout(float fontSize) {
        // One factor shrinks every span alike: trying 15 for a label of 20 gives 0.75, so a span
        // of 40 pixels becomes 30.
        Resolve(fontSize / std::max(settings_.fontSize, 1.0f));
        BuildResult built = BuildLines(Tokenise());
        splitWords_ = built.splitWords;
        if (!ellipsize_) {
            return Place(built.lines, fontSize);
        }
        // This first placing only counts the lines that the height allows. Place keeps at least
        // the first line, so there is one to carry the ellipsis.
        std::size_t kept = static_cast<std::size_t>(std::max(1, Place(built.lines, fontSize).lineCount));
        std::vector<Line> lines = std::move(built.lines);
        bool dropped = kept < lines.size();
        lines.resize(std::min(kept, lines.size()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // When lines were dropped, the last one kept gets an ellipsis even if it fits the
            // width, to show that text follows. The others are cut only when too wide.
            Ellipsize(lines[i], dropped && i + 1 == lines.size());
        }
        return Place(lines, fontSize);
    }

    // While an ellipsis text is still being shrunk this is false, so Fits sees the height of all
    // its lines and not of a shortened set.
    bool DropsLines() const {
        return settings_.overflow == TextOverflow::Truncate ||
               (settings_.overflow == TextOverflow::Ellipsis && ellipsize_);
    }

    // Neighbouring pieces of one span are joined before measuring, as Place does. Adding up
    // separate widths could differ, since kerning acts between characters.
    float LineWidth(const std::vector<Piece>& pieces) {
        float width = 0;
        std::size_t i = 0;
        while (i < pieces.size()) {
            int span = pieces[i].span;
            std::string text;
            while (i < pieces.size() && pieces[i].span == span) {
                text.append(pieces[i].text);
                ++i;
            }
            width += Measure(span, text);
        }
        return width;
    }

    // The first `count` characters of `pieces`, without the spaces they end in.
    static std::vector<Piece> Prefix(const std::vector<Piece>& pieces, std::size_t count) {
        std::vector<Piece> prefix;
        for (const Piece& piece : pieces) {
            if (count == 0) {
                break;
            }
            std::string_view text = utf8::Prefix(piece.text, count);
            count -= utf8::CodePointCount(text);
            prefix.push_back(Piece{piece.span, text, 0});
        }
        // Trailing blanks go so that the ellipsis touches the last word. A piece that was all
        // blanks is removed and the trimming continues in the one before it.
        while (!prefix.empty()) {
            std::string_view& text = prefix.back().text;
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
                text.remove_suffix(1);
            }
            if (!text.empty()) {
                break;
            }
            prefix.pop_back();
        }
        return prefix;
    }

    // Cuts a line wider than the box (or any line, when `always`) to the most characters that
    // fit with "…" after them.
    void Ellipsize(Line& line, bool always) {
        float maxWidth = settings_.width + kFitSlack;
        if (!always && LineWidth(line.pieces) <= maxWidth) {
            return;
        }
        // The ellipsis takes the span of the last piece kept, and this one when no piece is left.
        int span = line.pieces.empty() ? line.heightSpan : line.pieces.back().span;
        std::size_t total = 0;
        for (const Piece& piece : line.pieces) {
            total += utf8::CodePointCount(piece.text);
        }
        auto withEllipsis = [&](std::size_t count) {
            std::vector<Piece> pieces = Prefix(line.pieces, count);
            pieces.push_back(Piece{pieces.empty() ? span : pieces.back().span, kEllipsis, 0});
            return pieces;
        };
        // The most characters that fit, by bisection: [low] fits (or is 0), above [high] nothing does.
        std::size_t low = 0;
        // A line that is cut for its width is known to be too wide, so at least one character must
        // go. A forced ellipsis may keep them all.
        std::size_t high = always ? total : (total > 0 ? total - 1 : 0);
        while (low < high) {
            // Rounding up makes `low = mid` advance: with 4 and 5 left, mid is 5. Rounding down
            // would give 4 again and never end.
            std::size_t mid = (low + high + 1) / 2;
            if (LineWidth(withEllipsis(mid)) <= maxWidth) {
                low = mid;
            } else {
                high = mid - 1;
            }
        }
        // If not even one character fits, the line becomes the ellipsis alone, whatever its width.
        line.pieces = withEllipsis(low);
    }

    void Resolve(float factor) {
        resolved_.clear();
        for (const auto& span : spans_) {
            const TextStyle& style = span.style;
            // An absolute size is in label units and needs `unitScale`; a relative one is a share
            // of the label's size: 150% of 20 gives 30. `factor` then shrinks both.
            float px =
                style.size > 0 ? style.size * settings_.unitScale : settings_.fontSize * style.sizeScale;
            TTF_Font* font = fonts_.Get(static_cast<int>(std::lround(px * factor)), style.weight);
            resolved_.push_back(ResolvedSpan{font, &fonts_.Metrics(font), style.color, &style});
        }
        baseFont_ =
            fonts_.Get(static_cast<int>(std::lround(settings_.fontSize * factor)), FontWeight::Regular);
    }

    float Measure(int span, std::string_view text) {
        return static_cast<float>(fonts_.MeasureWidth(resolved_[span].font, text));
    }

    // Spaces and tabs are items of their own (so a line can end before them), a '\n' is a hard break,
    // '\r' is dropped. Text of several spans with no space between them is one word.
    std::vector<Item> Tokenise() {
        std::vector<Item> items;
        // Kept across spans, so a word that runs on into the next span stays one item.
        bool inWord = false;
        for (int s = 0; s < static_cast<int>(spans_.size()); ++s) {
            std::string_view text = spans_[s].text;
            std::size_t i = 0;
            while (i < text.size()) {
                char c = text[i];
                if (c == '\n' || c == ' ' || c == '\t' || c == '\r') {
                    inWord = false;
                    // A '\r' ends a word but adds no item, so "\r\n" makes a single break.
                    if (c == '\n') {
                        items.push_back(Item{ItemKind::Break, {}, 0, s});
                    } else if (c != '\r') {
                        Piece piece{s, text.substr(i, 1), Measure(s, " ")};
                        items.push_back(Item{ItemKind::Space, {piece}, piece.width, s});
                    }
                    ++i;
                    continue;
                }
                std::size_t end = i;
                while (end < text.size() && text[end] != '\n' && text[end] != ' ' && text[end] != '\t' &&
                       text[end] != '\r') {
                    ++end;
                }
                Piece piece{s, text.substr(i, end - i), Measure(s, text.substr(i, end - i))};
                if (!inWord) {
                    items.push_back(Item{ItemKind::Word, {}, 0, s});
                }
                // The last item is the open word here, because `inWord` is cleared before a space
                // or break is added.
                items.back().pieces.push_back(piece);
                items.back().width += piece.width;
                inWord = true;
                i = end;
            }
        }
        return items;
    }

    // The wrapping rules: spaces are held back until the next word, so trailing spaces never make a
    // line too wide; a line that starts at a wrap drops its leading spaces (a hard break keeps them);
    // a word wider than the box is broken between characters, which also marks the layout as not
    // fitting, so that shrink-to-fit prefers a size where every word is whole.
    BuildResult BuildLines(const std::vector<Item>& items) {
        BuildResult result;
        bool wrap = settings_.wrapping == TextWrapping::Wrap;
        float maxWidth = settings_.width + kFitSlack;
        Line line;
        float lineWidth = 0;
        bool hasWord = false;
        bool softStart = false;  // the line began at a wrap, so leading spaces are dropped
        // Spaces wait here until a word follows. Those at the end of a line are discarded by
        // `finish`, so they do not shift centred or right-aligned text.
        std::vector<Piece> pendingSpaces;
        float pendingWidth = 0;
        int lastSpan = 0;

        auto finish = [&](bool soft) {
            line.heightSpan = line.pieces.empty() ? lastSpan : line.pieces.front().span;
            result.lines.push_back(std::move(line));
            line = Line{};
            lineWidth = 0;
            hasWord = false;
            softStart = soft;
            pendingSpaces.clear();
            pendingWidth = 0;
        };
        auto append = [&](const std::vector<Piece>& pieces, float width) {
            for (const auto& space : pendingSpaces) {
                line.pieces.push_back(space);
            }
            lineWidth += pendingWidth + width;
            pendingSpaces.clear();
            pendingWidth = 0;
            line.pieces.insert(line.pieces.end(), pieces.begin(), pieces.end());
            hasWord = true;
        };

        for (const auto& item : items) {
            lastSpan = item.span;
            switch (item.kind) {
                case ItemKind::Space:
                    // Spaces at the start of the text or after an explicit break are kept as an
                    // indent.
                    if (!(softStart && !hasWord)) {
                        pendingSpaces.push_back(item.pieces.front());
                        pendingWidth += item.width;
                    }
                    break;
                case ItemKind::Break:
                    finish(false);
                    break;
                case ItemKind::Word:
                    // With a width of 100, a line of 60, a space of 5 and a word of 40 make 105,
                    // so the word moves down and the space is dropped. Requiring a word on the
                    // line avoids wrapping an empty one.
                    if (wrap && hasWord && lineWidth + pendingWidth + item.width > maxWidth) {
                        finish(true);
                    }
                    // A word this wide has already caused the wrap above if the line held another,
                    // so splitting starts on a line with at most an indent.
                    if (wrap && item.width > maxWidth) {
                        result.splitWords = true;
                        SplitWord(item, maxWidth, lineWidth + pendingWidth, append, finish);
                    } else {
                        append(item.pieces, item.width);
                    }
                    break;
            }
        }
        // Closes the last line, which has no break after it. Empty input therefore gives one empty
        // line, and a text ending in '\n' gives an empty line at its end.
        finish(false);
        return result;
    }

    // Breaks a word wider than the box between characters, filling each line.
    template <typename Append, typename Finish>
    void SplitWord(const Item& word, float maxWidth, float startWidth, Append& append, Finish& finish) {
        std::vector<Piece> chunk;
        float used = startWidth;
        float chunkWidth = 0;
        for (const auto& piece : word.pieces) {
            std::size_t i = 0;
            while (i < piece.text.size()) {
                // Limits a sequence that is cut short at the end of the piece to the bytes left.
                std::size_t len = std::min(utf8::SequenceLength(static_cast<unsigned char>(piece.text[i])),
                                           piece.text.size() - i);
                std::string_view ch = piece.text.substr(i, len);
                float w = Measure(piece.span, ch);
                // A line that is still empty takes the character whatever its width, so a box
                // narrower than one character still makes progress. With a width of 50 and
                // characters of 20, the third would reach 60 and starts a new line.
                if (used + w > maxWidth && (chunkWidth > 0 || used > 0)) {
                    append(chunk, chunkWidth);
                    finish(true);
                    chunk.clear();
                    chunkWidth = 0;
                    used = 0;
                }
                // Characters that follow each other in the same span's memory extend one view, so
                // a chunk does not become a piece per character.
                if (!chunk.empty() && chunk.back().span == piece.span &&
                    chunk.back().text.data() + chunk.back().text.size() == ch.data()) {
                    chunk.back().text =
                        std::string_view(chunk.back().text.data(), chunk.back().text.size() + ch.size());
                    chunk.back().width += w;
                } else {
                    chunk.push_back(Piece{piece.span, ch, w});
                }
                chunkWidth += w;
                used += w;
                i += len;
            }
        }
        // The remainder stays on the open line, so the next word can follow it there.
        append(chunk, chunkWidth);
    }

    // A line is as high as the tallest line distance of its fonts (times lineSpacing) and its runs
    // sit on one baseline, the largest ascent below its top; an empty line takes the height of the
    // span it came from. Offsets are rounded to whole pixels so text stays sharp. Where lines are
    // dropped (Truncate, Ellipsis), the first line is always kept. A link's area is its runs' width
    // by the whole line height, joined across adjacent runs of the same link.
    TextLayout Place(const std::vector<Line>& lines, float fontSize) {
        TextLayout layout;
        layout.fontSize = fontSize;
        const std::vector<PlacedLine> placed = StackLines(lines, layout);
        Align(placed, layout);
        return layout;
    }

    struct PlacedLine {
        float top = 0;
        float height = 0;
        float ascent = 0;
        float width = 0;
        std::size_t firstRun = 0;
    };

    // The lines from the top down, each line's runs from the left at x = 0, until a line that does
    // not fit where lines are dropped. Fills the layout's runs (and runSpans_, the span of each).
    std::vector<PlacedLine> StackLines(const std::vector<Line>& lines, TextLayout& layout) {
        runSpans_.clear();
        std::vector<PlacedLine> placed;
        float y = 0;
        for (const auto& line : lines) {
            PlacedLine pl;
            pl.top = y;
            pl.firstRun = layout.runs.size();
            float lineSkip = 0;
            auto takeMetrics = [&](const FontMetrics& m) {
                pl.ascent = std::max(pl.ascent, static_cast<float>(m.ascent));
                lineSkip = std::max(lineSkip, static_cast<float>(std::max(m.lineSkip, m.height)));
            };
            if (line.pieces.empty()) {
                takeMetrics(spans_.empty() ? fonts_.Metrics(baseFont_) : *resolved_[line.heightSpan].metrics);
            }
            float x = 0;
            std::size_t i = 0;
            while (i < line.pieces.size()) {
                int span = line.pieces[i].span;
                std::string text;
                while (i < line.pieces.size() && line.pieces[i].span == span) {
                    text.append(line.pieces[i].text);
                    ++i;
                }
                const ResolvedSpan& rs = resolved_[span];
                takeMetrics(*rs.metrics);
                float w = Measure(span, text);
                layout.runs.push_back(GlyphRun{std::move(text), rs.font, rs.color,
                                               PixelRect{x, 0, w, static_cast<float>(rs.metrics->height)}});
                runSpans_.resize(layout.runs.size());
                runSpans_.back() = span;
                x += w;
            }
            pl.width = x;
            pl.height = lineSkip * settings_.lineSpacing;
            if (DropsLines() && !placed.empty() && pl.top + pl.height > settings_.height + kFitSlack) {
                layout.runs.resize(pl.firstRun);
                break;
            }
            placed.push_back(pl);
            y += pl.height;
        }
        runSpans_.resize(layout.runs.size());
        return placed;
    }

    // Moves the stacked lines into the box by the alignments, sets each run on its line's baseline
    // with its decorations and link areas, and the layout's line count and bounds.
    void Align(const std::vector<PlacedLine>& placed, TextLayout& layout) {
        const float total = placed.empty() ? 0 : placed.back().top + placed.back().height;
        float offsetY = 0;
        if (settings_.vertical == VerticalAlignment::Middle) {
            offsetY = (settings_.height - total) / 2;
        } else if (settings_.vertical == VerticalAlignment::Bottom) {
            offsetY = settings_.height - total;
        }
        float minX = 0, maxX = 0;
        bool any = false;
        for (std::size_t li = 0; li < placed.size(); ++li) {
            const PlacedLine& pl = placed[li];
            float offsetX = 0;
            if (settings_.horizontal == HorizontalAlignment::Center) {
                offsetX = (settings_.width - pl.width) / 2;
            } else if (settings_.horizontal == HorizontalAlignment::Right) {
                offsetX = settings_.width - pl.width;
            }
            offsetX = std::round(offsetX);
            float top = std::round(pl.top + offsetY);
            float baseline = top + pl.ascent;
            minX = any ? std::min(minX, offsetX) : offsetX;
            maxX = any ? std::max(maxX, offsetX + pl.width) : offsetX + pl.width;
            any = true;
            std::size_t end = li + 1 < placed.size() ? placed[li + 1].firstRun : layout.runs.size();
            for (std::size_t r = pl.firstRun; r < end; ++r) {
                layout.runs[r].rect.x += offsetX;
                SetOnBaseline(layout, layout.runs[r], resolved_[runSpans_[r]], baseline,
                              PixelRect{0, top, 0, pl.height});
            }
        }
        layout.lineCount = static_cast<int>(placed.size());
        layout.bounds = PixelRect{minX, std::round(offsetY), maxX - minX, total};
    }

    // `line` gives the line's top and height: a link's area is the run's width by the whole line.
    void SetOnBaseline(TextLayout& layout, GlyphRun& run, const ResolvedSpan& rs, float baseline,
                       PixelRect line) {
        run.rect.y = baseline - static_cast<float>(rs.metrics->ascent);
        Decorate(layout, run, rs, baseline);
        if (rs.style->link.empty()) {
            return;
        }
        PixelRect area{run.rect.x, line.y, run.rect.w, line.h};
        if (!layout.links.empty() && layout.links.back().id == rs.style->link &&
            layout.links.back().rect.y == line.y && std::abs(layout.links.back().rect.Right() - area.x) < 1) {
            layout.links.back().rect.w = area.Right() - layout.links.back().rect.x;
        } else {
            layout.links.push_back(LinkRegion{rs.style->link, area});
        }
    }

    // Lines a sixteenth of the font's height thick (at least a pixel): the underline a little
    // below the baseline (0.4 of the descent), the strike line through the middle of the x-height.
    void Decorate(TextLayout& layout, const GlyphRun& run, const ResolvedSpan& rs, float baseline) {
        const TextStyle& style = *rs.style;
        if (!style.underline && !style.strikethrough) {
            return;
        }
        float size = static_cast<float>(rs.metrics->ascent + rs.metrics->descent);
        // An ascent of 24 and a descent of 8 give 32 / 16 = 2 pixels; small fonts still get 1.
        float thickness = std::max(1.0f, std::round(size / 16.0f));
        if (style.underline) {
            float offset = std::max(1.0f, std::round(static_cast<float>(rs.metrics->descent) * 0.4f));
            layout.decorations.push_back(
                DecorationLine{PixelRect{run.rect.x, baseline + offset, run.rect.w, thickness}, rs.color});
        }
        if (style.strikethrough) {
            // Centres the stroke on half the x-height: with a baseline of 100, an x-height of 12
            // and a thickness of 2, it starts at 93.
            float y = std::round(baseline - static_cast<float>(rs.metrics->xHeight) / 2 - thickness / 2);
            layout.decorations.push_back(
                DecorationLine{PixelRect{run.rect.x, y, run.rect.w, thickness}, rs.color});
        }
    }

    // These are references, so the arguments must outlive the Layouter. LayoutText builds and runs
    // it within one expression.
    const std::vector<TextSpan>& spans_;
    const TextLayoutSettings& settings_;
    FontCache& fonts_;
    std::vector<ResolvedSpan> resolved_;
    std::vector<int> runSpans_;
    TTF_Font* baseFont_ = nullptr;
    bool splitWords_ = false;
    bool ellipsize_ = false;
};

}  // namespace

// Exact hits are looked for first, so the enlarged area of one link cannot take a point that lies
// on another.
std::optional<std::string> TextLayout::LinkAt(PixelPoint point, float minHeight) const {
    for (const auto& link : links) {
        if (link.rect.Contains(point)) {
            return link.id;
        }
    }
    const LinkRegion* nearest = nullptr;
    float nearestDistance = 0;
    for (const auto& link : links) {
        PixelRect area = link.rect;
        if (area.h < minHeight) {
            // Grows the area equally up and down: a height of 20 with a minimum of 44 gains 12 on
            // each side.
            area.y -= (minHeight - area.h) / 2;
            area.h = minHeight;
        }
        float distance = std::abs(point.y - (link.rect.y + link.rect.h / 2));
        // Enlarged areas can overlap, so the link whose middle is vertically closest wins; at
        // equal distance the earlier one stays.
        if (area.Contains(point) && (nearest == nullptr || distance < nearestDistance)) {
            nearest = &link;
            nearestDistance = distance;
        }
    }
    return nearest != nullptr ? std::optional<std::string>(nearest->id) : std::nullopt;
}

TextLayout LayoutText(const std::vector<TextSpan>& spans, const TextLayoutSettings& settings,
                      FontCache& fonts) {
    return Layouter(spans, settings, fonts).Run();
}

}  // namespace engine
