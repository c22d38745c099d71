/*
 * Chains two small helpers through the forwarding macros and checks that a caller sees either the
 * computed value or the failure of the step that stopped it. A second test swaps the default error
 * for a struct.
 */
#include "common/Result.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

Result<int> Parse(const std::string& text) {
    // The check comes before std::stoi, which would throw on empty text and read "12x" as 12. A
    // minus sign is refused here as well.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return Error{"not a number: \"" + text + "\""};
    }
    return std::stoi(text);
}

Status Positive(int value) {
    if (value <= 0) {
        return Error{"not positive"};
    }
    return Status::Ok();
}

// Both helpers in one forward: the first failure is the caller's, unchanged.
Result<int> Doubled(const std::string& text) {
    // "21" passes both steps and gives 42. "x1" returns here, so Positive never runs; "0" parses
    // and is stopped by the next line.
    ASSIGN_OR_RETURN(const int value, Parse(text));
    RETURN_IF_ERROR(Positive(value));
    return 2 * value;
}

TEST(ResultTest, ForwardsTheFirstFailureOrTheValue) {
    struct Case {
        const char* text;
        bool ok;
        int value;
        const char* error;
    };
    const Case cases[] = {
        {"21", true, 42, ""},
        {"x1", false, 0, "not a number: \"x1\""},
        {"0", false, 0, "not positive"},
    };
    for (const Case& c : cases) {
        const Result<int> result = Doubled(c.text);
        ASSERT_EQ(result.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*result, c.value);
        } else {
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// A layer's own failure type rides in the same Result.
TEST(ResultTest, CarriesAFailureTypeOfItsOwn) {
    struct Failure {
        int code;
    };
    // With a second template argument the failure is read through failure(), not error().
    const Result<std::string, Failure> failed = Failure{404};
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.failure().code, 404);
    const Result<std::string, Failure> found = std::string("body");
    EXPECT_EQ(*found, "body");
}

}  // namespace
}  // namespace common
