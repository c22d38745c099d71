#include "server/BodyBudget.h"

#include <gtest/gtest.h>

namespace {

TEST(BodyBudgetTest, TakesUpToItsLimitAndLetsAnOversizedBodyThroughAlone) {
    server::BodyBudget budget(100);
    EXPECT_TRUE(budget.TryTake(60));
    EXPECT_TRUE(budget.TryTake(40));
    EXPECT_FALSE(budget.TryTake(1)) << "spent";
    budget.Give(60);
    EXPECT_FALSE(budget.TryTake(61));
    EXPECT_TRUE(budget.TryTake(60));
    budget.Give(60);
    budget.Give(40);
    // Larger than the whole budget: refused beside others, never for good.
    EXPECT_TRUE(budget.TryTake(10));
    EXPECT_FALSE(budget.TryTake(500));
    budget.Give(10);
    EXPECT_TRUE(budget.TryTake(500));
    EXPECT_FALSE(budget.TryTake(1));
}

}  // namespace
