/*
 * Checks the JSON form of a shift code body in both directions: absent members are left out when
 * writing, and reading gives back an equal body or an error.
 */
#include "common/ShiftCodeBody.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

TEST(ShiftCodeBodyTest, WritesOnlyPresentMembersInWireOrder) {
    ShiftCodeBody body;
    body.expiry = "never";
    body.code = "AAAAA-BBBBB-CCCCC-DDDDD-EEEEE";
    EXPECT_EQ(body.ToJson(), R"({"code":"AAAAA-BBBBB-CCCCC-DDDDD-EEEEE","expiry":"never"})");
    EXPECT_EQ(ShiftCodeBody{}.ToJson(), "{}");
}

TEST(ShiftCodeBodyTest, RoundTripsAndNamesAWrongMember) {
    ShiftCodeBody body{"C", "R", "P", "G", "now", "01/01/2030"};
    const auto parsed = ShiftCodeBody::FromJson(body.ToJson());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), body);

    // The reward is a number where text is expected, and the error must name that member. Below,
    // "[1,2]" is valid JSON but no object, and "{" is cut off.
    const auto wrong = ShiftCodeBody::FromJson(R"({"reward":5})");
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().find("reward"), std::string::npos);
    EXPECT_FALSE(ShiftCodeBody::FromJson("[1,2]").ok());
    EXPECT_FALSE(ShiftCodeBody::FromJson("{").ok());
}

}  // namespace
}  // namespace kf
