/*
 * Pins down how markup becomes styled spans. A table of cases feeds each markup string to
 * ParseRichText and compares the whole result, while separate tests cover a caller's own palette,
 * the text left once tags are gone, and malformed hex colours. The small style builders give the
 * expected side, so a change to the style's defaults shows up in nearly every case.
 */
#include "engine/gfx/RichText.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TextStyle Plain() {
    return {};
}
TextStyle Colored(Color c) {
    TextStyle s;
    s.color = c;
    return s;
}

// The name is free text for people to read; the suite's name generator below turns it into a legal
// test name.
struct ParseCase {
    const char* name;
    std::string markup;
    std::vector<TextSpan> expected;
};

// The defaults stand for text outside any link or size tag. An absolute size and a relative one
// use separate fields: size=40 gives size 40 with scale 1, while size=50% leaves size at 0 and
// gives scale 0.5.
TextStyle Styled(std::optional<Color> color, bool underline, bool strike, FontWeight weight,
                 std::string link = {}, float size = 0, float scale = 1) {
    TextStyle s;
    s.color = color;
    s.underline = underline;
    s.strikethrough = strike;
    s.weight = weight;
    s.link = std::move(link);
    s.size = size;
    s.sizeScale = scale;
    return s;
}

const Color kBlue = Color::Hex(0x0000FF);
const Color kRed = Color::Hex(0xFF0000);

class RichTextParse : public ::testing::TestWithParam<ParseCase> {};

// The comparison covers span boundaries as well as text and style, so two neighbouring spans of
// equal style would fail where one is expected, as in "a</u></color>b", which must give a single
// "ab".
TEST_P(RichTextParse, GivesStyledSpans) {
    EXPECT_EQ(ParseRichText(GetParam().markup), GetParam().expected) << GetParam().markup;
}

// A tag that is not understood stays as text, but a closing tag with nothing to close is dropped.
// That is why the unknown colour name leaves "<color=chartreuse>x" without its closing tag.
// Closing tags may also come in the wrong order: in the consent example the colour closes while
// the underline is still open, and the "!" after both is plain again.
INSTANTIATE_TEST_SUITE_P(
    Cases, RichTextParse,
    ::testing::Values(
        ParseCase{"plain", "Hello\nworld", {{"Hello\nworld", Plain()}}}, ParseCase{"empty", "", {}},
        ParseCase{
            "named colour", "a<color=red>b</color>c", {{"a", Plain()}, {"b", Colored(kRed)}, {"c", Plain()}}},
        ParseCase{"quoted name, any case", "<COLOR=\"Blue\">x</Color>", {{"x", Colored(kBlue)}}},
        ParseCase{"hex colour with alpha",
                  "<color=#11223380>x</color>",
                  {{"x", Colored(Color::Rgb(0x11, 0x22, 0x33, 0x80))}}},
        ParseCase{"short hex", "<color=#f00>x</color>", {{"x", Colored(kRed)}}},
        ParseCase{"nested colours restore the outer one",
                  "<color=red>a<color=blue>b</color>c</color>",
                  {{"a", Colored(kRed)}, {"b", Colored(kBlue)}, {"c", Colored(kRed)}}},
        ParseCase{"underline strike bold",
                  "<u>u</u><s>s</s><b>b</b>",
                  {{"u", Styled({}, true, false, FontWeight::Regular)},
                   {"s", Styled({}, false, true, FontWeight::Regular)},
                   {"b", Styled({}, false, false, FontWeight::Bold)}}},
        ParseCase{"link with quoted and bare ids",
                  "<link=\"A\">x</link><link=B>y</link>",
                  {{"x", Styled({}, false, false, FontWeight::Regular, "A")},
                   {"y", Styled({}, false, false, FontWeight::Regular, "B")}}},
        ParseCase{"sizes",
                  "<size=40>a</size><size=50%>b</size>",
                  {{"a", Styled({}, false, false, FontWeight::Regular, {}, 40)},
                   {"b", Styled({}, false, false, FontWeight::Regular, {}, 0, 0.5f)}}},
        ParseCase{"colour closed before underline",
                  "<color=blue><u><link=\"T\">Terms</link>\n\n<link=\"P\">Privacy</link></color></u>!",
                  {{"Terms", Styled(kBlue, true, false, FontWeight::Regular, "T")},
                   {"\n\n", Styled(kBlue, true, false, FontWeight::Regular)},
                   {"Privacy", Styled(kBlue, true, false, FontWeight::Regular, "P")},
                   {"!", Plain()}}},
        ParseCase{"stray closing tags are dropped", "a</u></color>b", {{"ab", Plain()}}},
        ParseCase{"unknown tags stay literal", "<i>x</i> <br>", {{"<i>x</i> <br>", Plain()}}},
        ParseCase{"unknown colour name stays literal",
                  "<color=chartreuse>x</color>",
                  {{"<color=chartreuse>x", Plain()}}},
        ParseCase{"bad size stays literal", "<size=big>x", {{"<size=big>x", Plain()}}},
        ParseCase{"a lone angle bracket", "1 < 2 and 3 > 2", {{"1 < 2 and 3 > 2", Plain()}}},
        ParseCase{"unterminated tag", "x <color=red", {{"x <color=red", Plain()}}},
        ParseCase{"value on a tag that takes none", "<u=1>x", {{"<u=1>x", Plain()}}},
        ParseCase{"unclosed tags last to the end",
                  "<b>bold",
                  {{"bold", Styled({}, false, false, FontWeight::Bold)}}}),
    [](const auto& testInfo) {
        // GoogleTest allows only letters, digits and underscores here and wants each name to be
        // unique. "short hex" becomes "short_hex", so two case names that differ only in
        // punctuation would collide.
        std::string name = testInfo.param.name;
        for (char& c : name) {
            // std::isalnum is undefined for negative values, which a plain char can hold, hence
            // the cast.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(RichTextPalette, AppColoursReplaceTheDefaults) {
    // Starting from the default palette shows both effects of a caller's entry: "blue" is replaced
    // and "brand" becomes a new name the parser accepts.
    ColorPalette palette = DefaultColorPalette();
    palette["blue"] = Color::Hex(0x3D8BFF);
    palette["brand"] = Color::Hex(0x123456);
    auto spans = ParseRichText("<color=blue>a</color><color=brand>b</color>", palette);
    // Stops the test here if the count is wrong, since the lines below index both spans.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].style.color, Color::Hex(0x3D8BFF));
    EXPECT_EQ(spans[1].style.color, Color::Hex(0x123456));
}

TEST(RichTextVisible, StripsOnlyRecognisedTags) {
    // The closing tags are out of order and still vanish, while the unknown <i> pair and the bare
    // ampersand stay.
    EXPECT_EQ(VisibleText("<color=blue><u><link=\"A\">Terms</link></color></u> & <i>more</i>"),
              "Terms & <i>more</i>");
}

TEST(ParseHexColor, RejectsMalformedText) {
    // The digits after the # number 0, 5, 7 and 9 in the wrong-length entries; "ff0000" lacks the
    // # and "#gg0000" has the right length but no hex digits at its start. The accepted example
    // mixes upper and lower case.
    for (const char* text : {"", "#", "ff0000", "#12345", "#1234567", "#gg0000", "#123456789"}) {
        EXPECT_FALSE(ParseHexColor(text).has_value()) << text;
    }
    EXPECT_EQ(ParseHexColor("#A0b1C2"), Color::Rgb(0xA0, 0xB1, 0xC2));
}

}  // namespace
}  // namespace engine
