/*
 * Checks a byte budget that admits request bodies up to a limit, first through takes that succeed
 * or fail at once and then through a queue of waiters. TakeOrQueue returns 0 when the bytes were
 * taken on the spot, otherwise a ticket that Cancel accepts until the waiter is granted. A Give,
 * or a Cancel that unblocks the queue, takes the bytes for the next waiter and then calls its
 * wake. Each holder gives back the same number of bytes it took, which the tests do by hand.
 */
#include "server/BodyBudget.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(BodyBudgetTest, TakesUpToItsLimitAndLetsAnOversizedBodyThroughAlone) {
    server::BodyBudget budget(100);
    EXPECT_TRUE(budget.TryTake(60));
    EXPECT_TRUE(budget.TryTake(40));
    EXPECT_FALSE(budget.TryTake(1)) << "spent";
    budget.Give(60);
    // 40 of the 100 are still held, so 61 is one too many and 60 fills the budget exactly.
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

namespace {

// Each waiter's wake records its name; the budget calls it from Give, with no clock involved.
struct Wakes {
    std::vector<std::string> order;
    // The returned wake points at this object, which has to stay in place while the budget may
    // still call it.
    server::BodyBudget::Wake For(std::string name) {
        return [this, name] { order.push_back(name); };
    }
};

TEST(BodyBudgetTest, AWaiterIsWokenByTheReleaseThatMakesRoomWithItsBytesTaken) {
    server::BodyBudget budget(100);
    Wakes wakes;
    EXPECT_EQ(budget.TakeOrQueue(70, wakes.For("first")), 0u) << "room: taken at once, no wait";
    const auto ticket = budget.TakeOrQueue(50, wakes.For("waiter"));
    ASSERT_NE(ticket, 0u);
    EXPECT_EQ(budget.Waiting(), 1u);
    EXPECT_TRUE(wakes.order.empty()) << "nothing was given back yet";

    // The release empties the budget and the waiter's 50 are taken at once, which leaves exactly
    // 50 for the takes below.
    budget.Give(70);
    EXPECT_EQ(wakes.order, std::vector<std::string>{"waiter"}) << "woken exactly once, by the release";
    EXPECT_EQ(budget.Waiting(), 0u);
    EXPECT_FALSE(budget.Cancel(ticket)) << "already granted: the waiter holds its bytes";
    EXPECT_FALSE(budget.TryTake(51)) << "the waiter's 50 were taken for it";
    EXPECT_TRUE(budget.TryTake(50));
}

TEST(BodyBudgetTest, WaitersAreServedInTurnAndAnOversizedOneWhenAlone) {
    server::BodyBudget budget(100);
    Wakes wakes;
    ASSERT_EQ(budget.TakeOrQueue(60, wakes.For("reading")), 0u);
    ASSERT_NE(budget.TakeOrQueue(500, wakes.For("oversized")), 0u);
    ASSERT_NE(budget.TakeOrQueue(10, wakes.For("small")), 0u) << "fits, but queues behind the one before it";
    // 40 bytes are free, yet TryTake refuses while anyone is queued. Otherwise a stream of small
    // bodies could keep the large one waiting.
    EXPECT_FALSE(budget.TryTake(10)) << "nor does anyone overtake the queue";

    budget.Give(60);
    EXPECT_EQ(wakes.order, std::vector<std::string>{"oversized"}) << "alone now, so it fits";
    // The oversized holder counted for its full 500, so all 500 go back before the small one gets
    // its turn.
    budget.Give(500);
    EXPECT_EQ(wakes.order, (std::vector<std::string>{"oversized", "small"}));
}

TEST(BodyBudgetTest, AWithdrawnWaiterIsNeverWokenAndNoLongerHoldsBackThoseBehindIt) {
    server::BodyBudget budget(100);
    Wakes wakes;
    ASSERT_EQ(budget.TakeOrQueue(40, wakes.For("reading")), 0u);
    const auto large = budget.TakeOrQueue(90, wakes.For("large"));
    ASSERT_NE(budget.TakeOrQueue(30, wakes.For("behind")), 0u);

    // Withdrawing the head of the queue must itself serve those behind it, since no Give happens
    // here to do so.
    EXPECT_TRUE(budget.Cancel(large)) << "still queued: it held nothing";
    EXPECT_EQ(wakes.order, std::vector<std::string>{"behind"}) << "40 + 30 fit once the large one left";
    budget.Give(40);
    budget.Give(30);
    EXPECT_EQ(wakes.order, std::vector<std::string>{"behind"});
    EXPECT_TRUE(budget.TryTake(100)) << "everything was given back";
}

}  // namespace
