// What the service accepts of the text and JSON a client sends: the nesting limit of every JSON
// it reads, the characters a text may hold, and how client text is written into a log line.
#include <gtest/gtest.h>

#include "server/JsonInput.h"
#include "server/TextRules.h"

namespace {

// The depth counts brackets only, so Nested(2) gives "[[1]]". It must not be negative, since the
// cast would turn it into a huge length.
std::string Nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// Each text goes through ParseJsonInput. Both sides of the limit are tried, so a check that is off
// by one level fails here.
TEST(InputRulesTest, JsonIsReadUpToTheDepthLimitAndRefusedPastIt) {
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"flat object", R"({"a":"b"})", true},
        {"at the limit", Nested(server::kMaxJsonDepth), true},
        {"one past the limit", Nested(server::kMaxJsonDepth + 1), false},
        {"objects past the limit",
         [] {
             // The loop runs to the limit inclusive, so it opens one object too many, and as many
             // braces close them. The text is well-formed and only its depth can get it refused.
             std::string text;
             for (int i = 0; i <= server::kMaxJsonDepth; ++i) {
                 text += R"({"a":)";
             }
             return text + "1" + std::string(server::kMaxJsonDepth + 1, '}');
         }(),
         false},
        {"deep and unclosed", std::string(3'000'000, '['), false},
        {"30,000 deep", Nested(30'000), false},
        // Brackets inside strings (with escaped quotes) are text, not nesting.
        {"brackets in strings", R"(["[[[[[[[[[[[[[[[[[[[[\"[[[[[[[[[[[[[[[[[[[", "{{{{{{{{{{{{{{{{{{{{{"])",
         true},
        {"not JSON", "{\"a\":", false},
    };
    for (const auto& c : cases) {
        const auto parsed = server::ParseJsonInput(c.text);
        EXPECT_EQ(parsed.ok(), c.accepted) << c.what;
        if (!parsed.ok()) {
            EXPECT_EQ(parsed.failure().problem, server::Problem::MalformedJson) << c.what;
            // The bound holds for the 3,000,000-byte case too, so the detail cannot grow with the
            // input.
            EXPECT_LT(parsed.failure().detail.size(), 200u) << "never quotes the input whole: " << c.what;
        }
    }
    // The numbers are written out here, so a change of kMaxJsonDepth needs this line changed as
    // well.
    EXPECT_NE(server::ParseJsonInput(Nested(17)).failure().detail.find("deeper than 16 levels"),
              std::string::npos);
}

// Neighbours pin the ends of the refused ranges: U+202E is refused and U+202F accepted, U+2069
// refused and U+206A accepted. Malformed UTF-8 is refused as well.
TEST(InputRulesTest, TextsHoldNoControlCharactersNorDirectionOverrides) {
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    // The NUL case passes its length, 7, because a plain literal would end at the NUL and leave
    // "admin", which is accepted.
    const std::vector<Case> cases{
        {"plain", "admin", true},
        {"accents and other scripts", "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91", true},
        {"empty", "", true},
        {"NUL inside", std::string("admin\0x", 7), false},
        {"tab", "a\tb", false},
        {"unit separator", "a\x1f", false},
        {"DEL", "a\x7f", false},
        {"C1 next line U+0085", "a\xc2\x85", false},
        {"C1 U+009F", "a\xc2\x9f", false},
        {"U+00A0 is no control", "a\xc2\xa0", true},
        {"LRE U+202A", "\xe2\x80\xaa", false},
        {"RLO U+202E", "abc\xe2\x80\xae", false},
        {"U+202F is fine", "\xe2\x80\xaf", true},
        {"LRI U+2066", "\xe2\x81\xa6", false},
        {"PDI U+2069", "\xe2\x81\xa9", false},
        {"U+206A is fine", "\xe2\x81\xaa", true},
        {"invalid byte", "a\xff", false},
        {"cut short", "a\xe2\x80", false},
        {"overlong slash", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::IsAcceptableText(c.text), c.accepted) << c.what;
    }
}

TEST(InputRulesTest, LogTextIsEscapedToOneSafeLine) {
    // "evil" stands in a literal of its own because a hex escape takes every hex digit after it,
    // and would swallow the "e".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/codes/1", "/codes/1"},
        {"/a\"b", "/a\\x22b"},
        {"/a\\b", "/a\\x5Cb"},
        {"line one\nline two\r", "line one\\x0Aline two\\x0D"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"bad\xff\xfe", "bad\\xFF\\xFE"},
        {"\xc0\xaf", "\\xC0\\xAF"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xe2\x80\xae"
         "evil",
         "\\u202Eevil"},
        {"\xc2\x85", "\\u0085"},
    };
    for (const auto& [raw, escaped] : cases) {
        EXPECT_EQ(server::EscapeForLog(raw), escaped) << escaped;
    }
}

}  // namespace
