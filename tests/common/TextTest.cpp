/*
 * Checks that trimming removes a given set of characters from both ends and leaves the inside
 * alone.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(TextTest, TrimTakesOnlyTheBlanksAtEitherEnd) {
    struct Case {
        std::string_view text;
        std::string_view blanks;
        std::string_view trimmed;
    };
    // The set decides what counts as blank: with only space and tab in it, "\r\nstep\r" comes back
    // whole.
    const Case cases[] = {
        {"  a b \t\r\n", " \t\n\v\f\r", "a b"},
        {"\v\fkey\f", " \t\n\v\f\r", "key"},
        {" \t ", " \t\n\v\f\r", ""},
        {"", " \t\n\v\f\r", ""},
        {"\r\nstep\r", " \t", "\r\nstep\r"},
        {" tag ", " \t", "tag"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << c.text;
    }
    EXPECT_EQ(Trim("\t value \n"), "value");
}

}  // namespace
}  // namespace common
