/*
 * Checks how parsed markup is laid out in a box: wrapping, alignment, overflow, shrinking,
 * decorations and link regions. Markup goes through the real parser and then LayoutText, and the
 * expected widths are measured with the same fonts, so the tests hold without fixed glyph sizes.
 * The helpers share a 20 px regular font as their common base. The ellipsis cases further down
 * reuse the same fixture with parameters.
 */
#include "engine/gfx/TextLayout.h"

#include <gtest/gtest.h>

#include "engine/gfx/FontFixture.h"

namespace engine {
namespace {

class TextLayoutTest : public FontTest {
protected:
    // Parser and layout run together here, so a failure in these tests can come from either one.
    TextLayout Lay(std::string_view markup, TextLayoutSettings settings) {
        return LayoutText(ParseRichText(markup), settings, Fonts());
    }
    // Measures in the regular weight only. The default size must match the font size set by Box,
    // or the boxes built from these widths would no longer fit the text they are meant to fit.
    float Width(std::string_view text, int size = 20) {
        return static_cast<float>(Fonts().MeasureWidth(Fonts().Get(size, FontWeight::Regular), text));
    }
    // The height of 400 is roomy enough for tests that only care about width. Settings not named
    // here keep their defaults, and tests change them on the returned copy.
    static TextLayoutSettings Box(float w, float h = 400) {
        TextLayoutSettings s;
        s.width = w;
        s.height = h;
        s.fontSize = 20;
        return s;
    }
    static std::vector<std::string> Texts(const TextLayout& layout) {
        std::vector<std::string> texts;
        for (const auto& run : layout.runs) {
            texts.push_back(run.text);
        }
        return texts;
    }
};

TEST_F(TextLayoutTest, WrapsAtWordsAndDropsTheSpaceAtTheBreak) {
    // The two spare pixels let "aaa bbb" fit while a third word does not. The second line must
    // start at x 0, which shows that the space at the break was dropped rather than carried over.
    TextLayout layout = Lay("aaa bbb ccc ddd", Box(Width("aaa bbb") + 2));
    EXPECT_EQ(layout.lineCount, 2);
    EXPECT_EQ(Texts(layout), (std::vector<std::string>{"aaa bbb", "ccc ddd"}));
    ASSERT_EQ(layout.runs.size(), 2u);
    EXPECT_EQ(layout.runs[0].rect.x, 0);
    EXPECT_EQ(layout.runs[1].rect.x, 0);
    EXPECT_GT(layout.runs[1].rect.y, layout.runs[0].rect.y + 15);
}

TEST_F(TextLayoutTest, KeepsALineThatFitsExactly) {
    // With no spare width at all, this fails if the fit test treats a line as wide as the box as
    // too long.
    TextLayout layout = Lay("aaa bbb", Box(Width("aaa bbb")));
    EXPECT_EQ(layout.lineCount, 1);
}

TEST_F(TextLayoutTest, NoWrapKeepsOneLine) {
    TextLayoutSettings s = Box(10);
    s.wrapping = TextWrapping::NoWrap;
    TextLayout layout = Lay("aaa bbb ccc", s);
    EXPECT_EQ(layout.lineCount, 1);
    EXPECT_GT(layout.bounds.w, 10);
}

TEST_F(TextLayoutTest, HardBreaksKeepEmptyLines) {
    // The three breaks split the text into "a", an empty line, "b" and a last empty line, which
    // makes four. Empty lines produce no run, so only two runs exist.
    TextLayout layout = Lay("a\n\nb\n", Box(300));
    EXPECT_EQ(layout.lineCount, 4);
    ASSERT_EQ(layout.runs.size(), 2u);
    float lineSkip = static_cast<float>(Fonts().Metrics(Fonts().Get(20, FontWeight::Regular)).lineSkip);
    // "b" is on the third line, so it sits two line skips below "a"; the tolerance of one pixel
    // allows for rounding.
    EXPECT_NEAR(layout.runs[1].rect.y - layout.runs[0].rect.y, 2 * lineSkip, 1);
}

TEST_F(TextLayoutTest, SplitsAWordWiderThanTheBox) {
    float box = Width("abcd");
    TextLayout layout = Lay("abcdefghijkl", Box(box));
    // Twelve letters in a box as wide as the first four need about three lines, but letters differ
    // in width, so more are allowed. Joining the runs shows that no letter is lost or repeated at
    // a split.
    EXPECT_GE(layout.lineCount, 3);
    std::string joined;
    for (const auto& run : layout.runs) {
        joined += run.text;
        EXPECT_LE(run.rect.w, box + 1) << run.text;
    }
    EXPECT_EQ(joined, "abcdefghijkl");
}

TEST_F(TextLayoutTest, SplitsMultibyteCharactersWhole) {
    // An é takes more than one byte in UTF-8, so bytes and characters do not count alike. The
    // joined runs must give back every byte in order.
    TextLayout layout = Lay("ééééééééééé", Box(Width("éé")));
    std::string joined;
    for (const auto& run : layout.runs) {
        joined += run.text;
    }
    EXPECT_EQ(joined, "ééééééééééé");
}

TEST_F(TextLayoutTest, AlignsHorizontallyAndVertically) {
    float w = Width("Hi");
    struct Case {
        HorizontalAlignment h;
        VerticalAlignment v;
        float x;
        // Both flags false means the text is centred vertically.
        bool top, bottom;
    };
    for (const Case& c :
         {Case{HorizontalAlignment::Left, VerticalAlignment::Top, 0, true, false},
          Case{HorizontalAlignment::Center, VerticalAlignment::Middle, std::round((200 - w) / 2), false,
               false},
          Case{HorizontalAlignment::Right, VerticalAlignment::Bottom, 200 - w, false, true}}) {
        // For a text 30 px wide the expected x is 0, (200 - 30) / 2 = 85 or 200 - 30 = 170. The
        // three pairs cover every alignment used here without trying all nine combinations.
        TextLayoutSettings s = Box(200, 100);
        s.horizontal = c.h;
        s.vertical = c.v;
        TextLayout layout = Lay("Hi", s);
        ASSERT_EQ(layout.runs.size(), 1u);
        EXPECT_NEAR(layout.runs[0].rect.x, c.x, 1);
        if (c.top) {
            EXPECT_EQ(layout.bounds.y, 0);
        } else if (c.bottom) {
            EXPECT_NEAR(layout.bounds.Bottom(), 100, 1);
        } else {
            EXPECT_NEAR(layout.bounds.y + layout.bounds.h / 2, 50, 1);
        }
    }
}

TEST_F(TextLayoutTest, StyledRunsSitSideBySideOnABaseline) {
    TextLayout layout = Lay("ab<b>cd</b><size=30>ef</size>", Box(400));
    ASSERT_EQ(layout.runs.size(), 3u);
    EXPECT_NEAR(layout.runs[1].rect.x, layout.runs[0].rect.Right(), 0.01);
    EXPECT_NEAR(layout.runs[2].rect.x, layout.runs[1].rect.Right(), 0.01);
    auto baseline = [&](int i, int size, FontWeight weight) {
        // A run's rect starts at the top of its own font's ascent, so adding that ascent gives its
        // baseline. With ascents of, say, 19 and 28, the smaller run must start 9 px lower for the
        // two baselines to meet.
        return layout.runs[i].rect.y + static_cast<float>(Fonts().Metrics(Fonts().Get(size, weight)).ascent);
    };
    EXPECT_EQ(baseline(0, 20, FontWeight::Regular), baseline(2, 30, FontWeight::Regular));
    EXPECT_EQ(baseline(1, 20, FontWeight::Bold), baseline(2, 30, FontWeight::Regular));
}

TEST_F(TextLayoutTest, UnderlineAndStrikeSpanTheirRuns) {
    TextLayout layout = Lay("<u>under</u> <s>struck</s>", Box(400));
    // The runs are "under", the space and "struck", so the struck text has index 2. The space is a
    // run without a decoration, which leaves two decorations for three runs.
    ASSERT_EQ(layout.runs.size(), 3u);
    ASSERT_EQ(layout.decorations.size(), 2u);
    const auto& under = layout.decorations[0].rect;
    const auto& strike = layout.decorations[1].rect;
    float ascent = static_cast<float>(Fonts().Metrics(Fonts().Get(20, FontWeight::Regular)).ascent);
    float baseline = layout.runs[0].rect.y + ascent;
    EXPECT_EQ(under.x, layout.runs[0].rect.x);
    EXPECT_EQ(under.w, layout.runs[0].rect.w);
    EXPECT_GT(under.y, baseline);
    EXPECT_EQ(strike.x, layout.runs[2].rect.x);
    EXPECT_EQ(strike.w, layout.runs[2].rect.w);
    EXPECT_LT(strike.y, baseline);
    // Together with the check above, this keeps the strike line inside the height of the letters,
    // between the top of the ascent and the baseline.
    EXPECT_GT(strike.y, baseline - ascent);
}

TEST_F(TextLayoutTest, FindsTheLinkUnderAPoint) {
    TextLayout layout = Lay("Read the <link=\"T\">Terms</link> and <link=\"P\">Privacy</link>", Box(600));
    ASSERT_EQ(layout.links.size(), 2u);
    auto centre = [](const PixelRect& r) { return PixelPoint{r.x + r.w / 2, r.y + r.h / 2}; };
    EXPECT_EQ(layout.LinkAt(centre(layout.links[0].rect)), "T");
    EXPECT_EQ(layout.LinkAt(centre(layout.links[1].rect)), "P");
    EXPECT_EQ(layout.LinkAt(PixelPoint{2, 5}), std::nullopt);                                 // on "Read"
    EXPECT_EQ(layout.LinkAt(PixelPoint{layout.links[0].rect.Right() + 3, 5}), std::nullopt);  // " and "
    // The region covers the link's own text and not the spaces around it.
    EXPECT_NEAR(layout.links[0].rect.w, Width("Terms"), 0.01);
}

TEST_F(TextLayoutTest, ALinkBrokenOverLinesHasARegionOnEach) {
    // The box holds "second" but not the whole phrase, so the line must break inside the link.
    TextLayout layout = Lay("<link=\"L\">first second</link>", Box(Width("second") + 2));
    ASSERT_EQ(layout.links.size(), 2u);
    EXPECT_LT(layout.links[0].rect.y, layout.links[1].rect.y);
    for (const auto& region : layout.links) {
        EXPECT_EQ(region.id, "L");
        // One pixel in from the corner keeps the point inside the region whatever the rule at the
        // edge is.
        EXPECT_EQ(layout.LinkAt(PixelPoint{region.rect.x + 1, region.rect.y + 1}), "L");
    }
}

TEST_F(TextLayoutTest, MisnestedConsentLinksLayOutOnSeparateLines) {
    TextLayout layout =
        Lay("Agree?\n\n<color=blue><u><link=\"TermsOfService\">Terms of "
            "Service</link>\n\n<link=\"PrivacyPolicy\">"
            "Privacy Policy</link></color></u>",
            Box(500));
    // The parser also styles the blank lines between the links as underlined, but they belong to
    // no link and draw no line.
    ASSERT_EQ(layout.links.size(), 2u);
    EXPECT_EQ(layout.links[0].id, "TermsOfService");
    EXPECT_EQ(layout.links[1].id, "PrivacyPolicy");
    // The empty line between the links keeps their regions apart, so the second starts below the
    // bottom of the first and not merely below its top.
    EXPECT_GT(layout.links[1].rect.y, layout.links[0].rect.Bottom());
    EXPECT_EQ(layout.decorations.size(), 2u);  // underlines under the two link texts only
}

TEST_F(TextLayoutTest, TruncateDropsLinesBelowTheBox) {
    TextLayoutSettings s = Box(400, 50);
    s.overflow = TextOverflow::Truncate;
    TextLayout layout = Lay("one\ntwo\nthree\nfour", s);
    // The line count is that of the lines kept, two of four, because a third line at 20 px would
    // pass the 50 px height.
    EXPECT_EQ(layout.lineCount, 2);
    EXPECT_LE(layout.bounds.h, 50);
}

TEST_F(TextLayoutTest, ShrinkToFitPicksTheLargestSizeThatFits) {
    // The box is half as wide as the caption at 20 px. Since it may not wrap, the size has to fall
    // to roughly 10, which lies between the two bounds checked below.
    TextLayoutSettings s = Box(Width("a long caption", 20) / 2, 30);
    s.fontSize = 20;
    s.wrapping = TextWrapping::NoWrap;
    s.autoSize = TextAutoSize::ShrinkToFit;
    TextLayout layout = Lay("a long caption", s);
    EXPECT_LT(layout.fontSize, 20);
    EXPECT_GE(layout.fontSize, 8);
    EXPECT_LE(layout.bounds.w, s.width + 0.5);
    // With ample width the requested 20 px comes back unchanged: the size only shrinks and does
    // not grow to fill the box.
    s.width = 1000;
    EXPECT_EQ(Lay("a long caption", s).fontSize, 20);
}

TEST_F(TextLayoutTest, EmptyTextHasOneEmptyLine) {
    TextLayout layout = Lay("", Box(100));
    EXPECT_TRUE(layout.runs.empty());
    // An empty text still counts as one line though it has no runs, and asking it for a link must
    // simply find none.
    EXPECT_EQ(layout.lineCount, 1);
    EXPECT_FALSE(layout.LinkAt({1, 1}).has_value());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Lines are joined without a separator, so two lines "Golden K…" and "ok" read as "Golden K…ok" in
// the expected text.
std::string Joined(const TextLayout& layout) {
    std::string text;
    for (const auto& run : layout.runs) {
        text += run.text;
    }
    return text;
}

struct EllipsisCase {
    std::string name;
    std::string markup;
    std::string fitting;  // the box is as wide as this text at 20 px, plus one pixel
    TextWrapping wrapping;
    std::string shown;
    int lines;
};

// The base fixture already brings GoogleTest's Test class, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class TextLayoutEllipsis : public TextLayoutTest, public ::testing::WithParamInterface<EllipsisCase> {};

TEST_P(TextLayoutEllipsis, ATextThatDoesNotFitEndsInAnEllipsis) {
    const EllipsisCase& c = GetParam();
    TextLayoutSettings s = Box(Width(c.fitting) + 1, 50);  // room for two lines
    s.wrapping = c.wrapping;
    s.overflow = TextOverflow::Ellipsis;
    TextLayout layout = Lay(c.markup, s);
    EXPECT_EQ(Joined(layout), c.shown);
    EXPECT_EQ(layout.lineCount, c.lines);
    // A lone ellipsis is shown even where it is wider than the box, so the width limit does not
    // apply to it.
    if (c.shown != "…") {
        EXPECT_LE(layout.bounds.w, s.width + 0.5f);
    }
    EXPECT_LE(layout.bounds.h, 50);
}

// Where the cut falls after a space, the space goes too: a box that holds "Golden …" shows
// "Golden…". Without wrapping, each hard line is cut by itself, so "ok" stays whole under a cut
// line. In the wrapped case "three" would fit as it is, but more text follows below the box, so
// the last visible line takes the ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLayoutEllipsis,
    ::testing::Values(EllipsisCase{"AFittingLineStaysWhole", "Golden Key", "Golden Key", TextWrapping::NoWrap,
                                   "Golden Key", 1},
                      EllipsisCase{"ALongLineIsCut", "Golden Key reward", "Golden K…", TextWrapping::NoWrap,
                                   "Golden K…", 1},
                      EllipsisCase{"NoSpaceBeforeTheEllipsis", "Golden Key reward", "Golden …",
                                   TextWrapping::NoWrap, "Golden…", 1},
                      EllipsisCase{"WholeCharactersOnly", "ééééé", "éé…", TextWrapping::NoWrap, "éé…", 1},
                      EllipsisCase{"EachHardLineOnItsOwn", "Golden Key reward\nok", "Golden K…",
                                   TextWrapping::NoWrap, "Golden K…ok", 2},
                      EllipsisCase{"TooNarrowForAnyCharacter", "abc", "", TextWrapping::NoWrap, "…", 1},
                      EllipsisCase{"WrappedLinesBelowTheBoxGoAndTheLastShownEnds",
                                   "one two three four five six", "one two", TextWrapping::Wrap,
                                   "one twothree…", 2}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(TextLayoutTest, EllipsisComesAfterShrinkingAsFarAsAllowed) {
    TextLayoutSettings s = Box(Width("a long caption", 20) / 2, 30);
    s.wrapping = TextWrapping::NoWrap;
    s.autoSize = TextAutoSize::ShrinkToFit;
    s.overflow = TextOverflow::Ellipsis;
    // Half the width needs about 10 px, which this minimum allows, so shrinking alone is enough
    // and no text is cut.
    s.minFontSize = 8;
    TextLayout shrunk = Lay("a long caption", s);
    EXPECT_LT(shrunk.fontSize, 20);
    EXPECT_EQ(Joined(shrunk), "a long caption");
    // Shrinking now stops at 18 px, where the caption is still far too wide for the box, and only
    // then is the text cut.
    s.minFontSize = 18;
    TextLayout cut = Lay("a long caption", s);
    EXPECT_EQ(cut.fontSize, 18);
    EXPECT_TRUE(Joined(cut).ends_with("…")) << Joined(cut);
    EXPECT_LE(cut.bounds.w, s.width + 0.5f);
}

TEST_F(TextLayoutTest, ALinkAnswersOverTheMinimumHeightAndTheNearestLineWins) {
    TextLayout layout = Lay("<link=\"A\">first</link>\n\n<link=\"B\">second</link>", Box(400));
    ASSERT_EQ(layout.links.size(), 2u);
    const PixelRect a = layout.links[0].rect;
    const PixelRect b = layout.links[1].rect;
    // The minimum height only matters if the text is lower than it, so this must hold for the
    // checks below to mean anything.
    ASSERT_LT(a.h, 40);
    float aMid = a.y + a.h / 2;
    // A minimum height of 40 reaches 20 px to each side of the text's middle, so 19 px above it
    // hits and 21 px misses.
    EXPECT_EQ(layout.LinkAt({a.x + 2, aMid - 19}, 40), "A");  // above the text, within 40 px
    EXPECT_EQ(layout.LinkAt({a.x + 2, aMid - 21}, 40), std::nullopt);
    EXPECT_EQ(layout.LinkAt({a.x + 2, aMid - 19}), std::nullopt);       // no minimum: the text only
    EXPECT_EQ(layout.LinkAt({a.Right() + 2, aMid}, 40), std::nullopt);  // the height grows, not the width
    // Taller areas overlap over the empty line between; each point goes to the nearer link.
    float between = (aMid + b.y + b.h / 2) / 2;
    // The midpoint must lie outside both texts, or the answers below would come from the text
    // itself and not from the enlarged areas.
    ASSERT_GT(between - 1, a.Bottom());
    ASSERT_LT(between + 1, b.y);
    // At 80 px each area reaches 40 px from its middle. With middles at 12 and 60 the halfway
    // point is 36; one pixel up is 23 px from A and 25 from B, so A wins, and one pixel down it is
    // the reverse.
    EXPECT_EQ(layout.LinkAt({a.x + 2, between - 1}, 80), "A");
    EXPECT_EQ(layout.LinkAt({a.x + 2, between + 1}, 80), "B");
    // At 40 px the areas reach only 20 px and no longer meet, so the halfway point belongs to
    // neither link.
    EXPECT_EQ(layout.LinkAt({a.x + 2, between}, 40), std::nullopt);
}

}  // namespace
}  // namespace engine
