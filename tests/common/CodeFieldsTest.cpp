/*
 * Holds the SQL lists, JSON names and text rules derived from the code field table to their
 * expected output, so a column added, renamed or moved there fails here.
 */
#include "common/CodeFields.h"

#include <gtest/gtest.h>

#include "common/Games.h"

namespace kf {
namespace {

// The stores' SQL is made from these lists; the columns are the ones both migrations create.
TEST(CodeFieldsTest, SqlListsNameTheColumnsInTableOrderWithNumberedParameters) {
    EXPECT_EQ(common::CodeColumnList(), "code, reward, platform, game, discovery, expiry");
    EXPECT_EQ(common::CodeParameterList('?'), "?1, ?2, ?3, ?4, ?5, ?6");
    // Numbering can start past 1, which leaves $1 and $2 free for other parameters: six columns
    // from 3 end at $8.
    EXPECT_EQ(common::CodeParameterList('$', 3), "$3, $4, $5, $6, $7, $8");
    EXPECT_EQ(common::CodeAssignmentList('$'),
              "code = $1, reward = $2, platform = $3, game = $4, discovery = $5, expiry = $6");
}

TEST(CodeFieldsTest, EachFieldNamesItsOwnBodyMember) {
    for (const common::CodeField& field : common::kCodeFields) {
        common::ShiftCodeBody body;
        // Writing through the field's member pointer must yield JSON with that name alone; a
        // pointer paired with another field's name would print the wrong key.
        body.*field.body = "x";
        EXPECT_EQ(body.ToJson(), "{\"" + std::string(field.json) + "\":\"x\"}");
    }
}

TEST(CodeFieldsTest, TheGameRuleTakesExactlyTheListedGames) {
    const common::CodeField& game = common::FieldOf(common::CodeFieldId::Game);
    for (const common::Game& known : common::kGames) {
        EXPECT_TRUE(common::IsValidFieldText(game, known.name)) << known.name;
        EXPECT_NE(common::FieldRuleText(game).find("\"" + std::string(known.name) + "\""), std::string::npos);
    }
    EXPECT_FALSE(common::IsValidFieldText(game, "Borderlands 4"));
}

}  // namespace
}  // namespace kf
