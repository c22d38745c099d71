#include "common/CodeFields.h"

#include <gtest/gtest.h>

#include "common/Games.h"

namespace kf {
namespace {

// The stores' SQL is made from these lists; the columns are the ones both migrations create.
TEST(CodeFieldsTest, SqlListsNameTheColumnsInTableOrderWithNumberedParameters) {
    EXPECT_EQ(CodeColumnList(), "code, reward, platform, game, discovery, expiry");
    EXPECT_EQ(CodeParameterList('?'), "?1, ?2, ?3, ?4, ?5, ?6");
    EXPECT_EQ(CodeParameterList('$', 3), "$3, $4, $5, $6, $7, $8");
    EXPECT_EQ(CodeAssignmentList('$'),
              "code = $1, reward = $2, platform = $3, game = $4, discovery = $5, expiry = $6");
}

TEST(CodeFieldsTest, EachFieldNamesItsOwnBodyMember) {
    for (const CodeField& field : kCodeFields) {
        ShiftCodeBody body;
        body.*field.body = "x";
        EXPECT_EQ(body.ToJson(), "{\"" + std::string(field.json) + "\":\"x\"}");
    }
}

TEST(CodeFieldsTest, TheGameRuleTakesExactlyTheListedGames) {
    const CodeField& game = FieldOf(CodeFieldId::Game);
    for (const Game& known : kGames) {
        EXPECT_TRUE(IsValidFieldText(game, known.name)) << known.name;
        EXPECT_NE(FieldRuleText(game).find("\"" + std::string(known.name) + "\""), std::string::npos);
    }
    EXPECT_FALSE(IsValidFieldText(game, "Borderlands 4"));
}

}  // namespace
}  // namespace kf
