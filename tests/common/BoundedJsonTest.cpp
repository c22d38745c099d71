/*
 * Checks that JSON is parsed only down to a given nesting depth, and that whatever is quoted from
 * the input in a message stays short. The depth tests build texts just at, just over and far over
 * the limit, and also bound the length of the error. The later tests cover the parser's own
 * messages, the quoting of single values and the byte-wise cutting that must not split a
 * character.
 */
#include "common/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>

namespace kf {
namespace {

// Nested(2) gives "[[]]", which counts as two levels; `inner` sits inside the innermost pair.
std::string Nested(std::size_t depth, char open = '[', char close = ']', std::string inner = "") {
    return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(BoundedJsonTest, DepthAtTheLimitParsesAndOneDeeperIsRefused) {
    struct Case {
        std::string text;
        int maxDepth;
        bool ok;
    };
    // Five objects, each the member "a" of the one around it, with the number 1 at the centre; the
    // number adds no level, so the depth is 5.
    const std::string deepObject = [] {
        std::string text;
        for (int i = 0; i < 5; ++i) {
            text += R"({"a":)";
        }
        return text + "1" + std::string(5, '}');
    }();
    // Each array or object on the way down counts as one level, even when empty, and a bare value
    // as none. Siblings don't add up: the text with "a" and "b" is 3 deep, through the outer
    // object, "b" and the array in "c".
    const Case cases[] = {
        {"1", 0, true},
        {"[]", 0, false},
        {"[]", 1, true},
        {Nested(8), 8, true},
        {Nested(9), 8, false},
        {deepObject, 5, true},
        {deepObject, 4, false},
        {R"({"a":[1,2],"b":{"c":[]}})", 3, true},
        {R"({"a":[1,2],"b":{"c":[]}})", 2, false},
        // Far past the limit, and never closed: refused at the limit, not at the end of the text.
        {std::string(100'000, '['), 8, false},
    };
    for (const Case& c : cases) {
        const auto parsed = common::ParseBoundedJson<nlohmann::json>(c.text, c.maxDepth);
        EXPECT_EQ(parsed.ok(), c.ok) << c.text.substr(0, 60) << " within " << c.maxDepth;
        if (!parsed) {
            // The 3 leaves room for the dots that mark a cut.
            EXPECT_LE(parsed.error().size(), 2 * common::kMaxQuotedBytes + 3) << parsed.error();
        }
    }
}

TEST(BoundedJsonTest, HugeDeepTextIsRefusedWithAShortMessage) {
    // 200 kB nested 100,000 deep, and a deep value inside a member nobody reads.
    const std::string arrays = Nested(100'000);
    const std::string member = R"({"version":"1.0","unknown":)" + Nested(3'000'000, '[', ']') + "}";
    for (const std::string* text : {&arrays, &member}) {
        const auto parsed = common::ParseBoundedJson<nlohmann::ordered_json>(*text, 8);
        ASSERT_FALSE(parsed);
        // The whole message is compared, so nothing of the huge input can have slipped into it.
        EXPECT_EQ(parsed.error(), "JSON nested deeper than 8 levels");
    }
}

TEST(BoundedJsonTest, ParserMessagesAndQuotedValuesAreCutShort) {
    // The parser names the token it stopped at; a long one is not repeated whole.
    const std::string longToken = "[\"" + std::string(100'000, 'x') + "\x01\"]";
    // The text is only one level deep, so the limit of 8 plays no part: the raw control character,
    // which JSON forbids inside a string, makes the parser stop after the long token.
    const auto parsed = common::ParseBoundedJson<nlohmann::json>(longToken, 8);
    ASSERT_FALSE(parsed);
    EXPECT_LE(parsed.error().size(), 2 * common::kMaxQuotedBytes + 3) << parsed.error();

    struct Case {
        nlohmann::json value;
        std::string quoted;
    };
    // The opening quote counts towards the limit, which leaves room for kMaxQuotedBytes - 1
    // letters, and the closing quote is lost in the cut. Arrays and objects are described by their
    // size instead of their content.
    const Case cases[] = {
        {nlohmann::json(12), "12"},
        {nlohmann::json(nullptr), "null"},
        {nlohmann::json("short"), "\"short\""},
        {nlohmann::json(std::string(1000, 'y')),
         "\"" + std::string(common::kMaxQuotedBytes - 1, 'y') + "..."},
        {nlohmann::json::array({1, 2, 3}), "an array of 3 items"},
        {nlohmann::json::object({{"a", 1}}), "an object of 1 members"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::QuoteJsonValue(c.value), c.quoted);
    }
}

TEST(BoundedJsonTest, CuttingKeepsWholeCharacters) {
    EXPECT_EQ(common::CutShort("abc", 3), "abc");
    // The limit covers the kept bytes only; the dots come on top of it.
    EXPECT_EQ(common::CutShort("abcd", 3), "abc...");
    // "é" is two bytes: a cut through it drops the whole character.
    EXPECT_EQ(common::CutShort("a\xc3\xa9z", 2), "a...");
    // One byte more and the two-byte character fits: 1 + 2 = 3.
    EXPECT_EQ(common::CutShort("a\xc3\xa9z", 3), "a\xc3\xa9...");
}

}  // namespace
}  // namespace kf
