/*
 * Checks how the text members of a submitted code are validated and turned into stored fields. A
 * table of single-member changes to an otherwise valid body runs through ValidateNewCode, each
 * expecting acceptance or an InvalidField failure that names the member. Separate tests use a
 * fixed clock to pin down how "now", "never" and short dates resolve, and contrast a new code,
 * which must be complete, with a change, which may carry one member but not none.
 */
#include "server/CodeRules.h"

#include <gtest/gtest.h>

#include "FakeClock.h"

namespace {

using common::ShiftCodeBody;

// Every member is set and valid, so when a test alters one, a failure can only come from that one.
// The code is 25 letters and 4 hyphens, 29 characters.
ShiftCodeBody ValidBody() {
    return ShiftCodeBody{"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY", "3 Golden Keys", "Universal", "Borderlands 3",
                         "05/03/2021 17:00:00",           "never"};
}

struct FieldCase {
    const char* what;
    // A pointer to the member under test, which lets one test body serve all six members.
    std::optional<std::string> ShiftCodeBody::*member;
    std::string text;
    bool valid;
};

class CodeRulesFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CodeRulesFieldTest, MatchesTheEditorsRule) {
    const auto& c = GetParam();
    ShiftCodeBody body = ValidBody();
    // Replaces just the chosen member; the other five keep their valid values.
    body.*(c.member) = c.text;
    kftest::FakeClock clock;
    const auto result = server::ValidateNewCode(body, clock);
    EXPECT_EQ(result.ok(), c.valid) << c.what << ": \"" << c.text << "\"";
    // Also runs for a case that was expected to pass but failed, so the log then shows the message
    // of the refusal.
    if (!result.ok()) {
        EXPECT_EQ(result.failure().problem, server::Problem::InvalidField);
        // The message names the member that broke its rule.
        const char* name = c.member == &ShiftCodeBody::code        ? "\"code\""
                           : c.member == &ShiftCodeBody::reward    ? "\"reward\""
                           : c.member == &ShiftCodeBody::platform  ? "\"platform\""
                           : c.member == &ShiftCodeBody::game      ? "\"game\""
                           : c.member == &ShiftCodeBody::discovery ? "\"discovery\""
                                                                   : "\"expiry\"";
        // The name is searched with its quotes, so the bare word elsewhere in the message does not
        // count.
        EXPECT_NE(result.failure().detail.find(name), std::string::npos) << result.failure().detail;
    }
}

// The refused codes with 3 or 5 hyphens and the one with a control character are all 29 characters
// long, so length alone cannot refuse them. Dates are day first: 29/02/2024 exists, while
// 29/02/2023 and 31/02/2023 do not.
INSTANTIATE_TEST_SUITE_P(
    Fields, CodeRulesFieldTest,
    ::testing::Values(
        FieldCase{"five groups of five", &ShiftCodeBody::code, "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY", true},
        FieldCase{"hyphens anywhere", &ShiftCodeBody::code, "----ABCDEFGHIJKLMNOPQRSTUVWXY", true},
        FieldCase{"28 characters", &ShiftCodeBody::code, "ABCDE-FGHIJ-KLMNO-PQRST-UVWX", false},
        FieldCase{"30 characters", &ShiftCodeBody::code, "ABCDE-FGHIJ-KLMNO-PQRST-UVWXYZ", false},
        FieldCase{"3 hyphens", &ShiftCodeBody::code, "ABCDE-FGHIJ-KLMNO-PQRSTXUVWXY", false},
        FieldCase{"5 hyphens", &ShiftCodeBody::code, "ABCDE-FGHIJ-KLMNO-PQRST--VWXY", false},
        FieldCase{"control character", &ShiftCodeBody::code, "ABCDE-FGHIJ-KLMNO-PQRST-UVWX\n", false},
        FieldCase{"empty reward", &ShiftCodeBody::reward, "", false},
        FieldCase{"40-character reward", &ShiftCodeBody::reward, std::string(40, 'r'), true},
        FieldCase{"41-character reward", &ShiftCodeBody::reward, std::string(41, 'r'), false},
        // Characters, not bytes: 40 two-byte letters still fit.
        FieldCase{"40 accented letters", &ShiftCodeBody::reward,
                  [] {
                      std::string text;
                      // Each pass adds one letter of two bytes in UTF-8, giving 80 bytes but 40
                      // characters, which is exactly the limit.
                      for (int i = 0; i < 40; ++i)
                          text += "\xc3\xa9";
                      return text;
                  }(),
                  true},
        FieldCase{"20-character platform", &ShiftCodeBody::platform, std::string(20, 'p'), true},
        FieldCase{"21-character platform", &ShiftCodeBody::platform, std::string(21, 'p'), false},
        FieldCase{"empty platform", &ShiftCodeBody::platform, "", false},
        FieldCase{"Borderlands 1", &ShiftCodeBody::game, "Borderlands 1", true},
        FieldCase{"Borderlands 2", &ShiftCodeBody::game, "Borderlands 2", true},
        FieldCase{"The Pre-Sequel", &ShiftCodeBody::game, "Borderlands: The Pre-Sequel", true},
        FieldCase{"lower case", &ShiftCodeBody::game, "borderlands 3", false},
        FieldCase{"extra space", &ShiftCodeBody::game, "Borderlands  3", false},
        FieldCase{"unknown game", &ShiftCodeBody::game, "Tiny Tina's Wonderlands", false},
        FieldCase{"full form", &ShiftCodeBody::discovery, "01/02/2023 13:05:09", true},
        FieldCase{"minutes form", &ShiftCodeBody::discovery, "01/02/2023 13:05", true},
        FieldCase{"date form", &ShiftCodeBody::discovery, "01/02/2023", true},
        FieldCase{"now", &ShiftCodeBody::discovery, "now", true},
        FieldCase{"no such day", &ShiftCodeBody::discovery, "31/02/2023", false},
        FieldCase{"never is no discovery", &ShiftCodeBody::discovery, "never", false},
        FieldCase{"leading space", &ShiftCodeBody::discovery, " now", false},
        FieldCase{"ISO form", &ShiftCodeBody::discovery, "2023-02-01", false},
        FieldCase{"never expires", &ShiftCodeBody::expiry, "never", true},
        FieldCase{"expires now", &ShiftCodeBody::expiry, "now", true},
        FieldCase{"expiry date form", &ShiftCodeBody::expiry, "29/02/2024", true},
        FieldCase{"not a leap year", &ShiftCodeBody::expiry, "29/02/2023", false},
        FieldCase{"capitalised Never", &ShiftCodeBody::expiry, "Never", false}));

TEST(CodeRulesTest, ResolvesNowNeverAndShortFormsWithTheClock) {
    // Set 900 milliseconds past the second, so that a resolved "now" which kept the fraction can
    // be noticed.
    kftest::FakeClock clock(*common::ParseDateText("07/07/2025 08:09:10") + std::chrono::milliseconds(900));
    ShiftCodeBody body = ValidBody();
    body.discovery = "now";
    body.expiry = "01/08/2025 18:30";
    const auto fields = server::ValidateNewCode(body, clock);
    ASSERT_TRUE(fields.ok());
    EXPECT_EQ(common::FormatDateText(fields.value().discovery), "07/07/2025 08:09:10");
    // Compares the time points themselves, since the formatted text above has no place for
    // milliseconds and would look the same with the 900 still in it.
    EXPECT_EQ(fields.value().discovery, *common::ParseDateText("07/07/2025 08:09:10"));  // whole seconds
    // The minutes form gets zero seconds: 18:30 becomes 18:30:00.
    EXPECT_EQ(fields.value().expiry, common::ParseDateText("01/08/2025 18:30:00"));

    // "never" is stored as an expiry without a value, not as some far date.
    body.expiry = "never";
    EXPECT_FALSE(server::ValidateNewCode(body, clock).value().expiry.has_value());
}

TEST(CodeRulesTest, NewCodeNeedsEveryMemberAndAChangeNeedsOne) {
    kftest::FakeClock clock;
    ShiftCodeBody body = ValidBody();
    // Makes the member absent, which is a different failure from an empty text: the message says
    // it is required.
    body.game.reset();
    const auto missing = server::ValidateNewCode(body, clock);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().detail, "\"game\" is required");

    // A change with no member set is refused with its own problem, NoChanges, rather than
    // InvalidField.
    const auto empty = server::ValidateCodeChange(ShiftCodeBody{}, clock);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.failure().problem, server::Problem::NoChanges);

    // The other five members stay absent, which a new code would not be allowed but a change is.
    ShiftCodeBody onlyReward;
    onlyReward.reward = "5 Golden Keys";
    const auto change = server::ValidateCodeChange(onlyReward, clock);
    ASSERT_TRUE(change.ok());
    EXPECT_EQ(change.value().reward, "5 Golden Keys");
    EXPECT_FALSE(change.value().expiry.has_value());  // untouched, not "never"
}

}  // namespace
