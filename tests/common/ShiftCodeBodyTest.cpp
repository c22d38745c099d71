/*
 * Checks that a code's JSON body leaves out unset members, keeps a fixed member order and survives
 * being written and read back.
 */
#include "common/ShiftCodeBody.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

TEST(ShiftCodeBodyTest, WritesOnlyPresentMembersInWireOrder) {
    common::ShiftCodeBody body;
    // Set in reverse, so the order of the output cannot come from the order of assignment.
    body.expiry = "never";
    body.code = "AAAAA-BBBBB-CCCCC-DDDDD-EEEEE";
    EXPECT_EQ(body.ToJson(), R"({"code":"AAAAA-BBBBB-CCCCC-DDDDD-EEEEE","expiry":"never"})");
    EXPECT_EQ(common::ShiftCodeBody{}.ToJson(), "{}");
}

TEST(ShiftCodeBodyTest, RoundTripsAndNamesAWrongMember) {
    common::ShiftCodeBody body{"C", "R", "P", "G", "now", "01/01/2030"};
    const auto parsed = common::ShiftCodeBody::FromJson(body.ToJson());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), body);

    // The error has to name the member at fault, here a number where text is expected.
    const auto wrong = common::ShiftCodeBody::FromJson(R"({"reward":5})");
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().find("reward"), std::string::npos);
    EXPECT_FALSE(common::ShiftCodeBody::FromJson("[1,2]").ok());
    EXPECT_FALSE(common::ShiftCodeBody::FromJson("{").ok());
}

}  // namespace
}  // namespace kf
