// The bounded pool that keeps slow work off the I/O threads: a full queue refuses at once, and
// stopping finishes what was queued.
#include "server/WorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

TEST(WorkPoolTest, AFullQueueRefusesAtOnceAndStopFinishesTheQueue) {
    server::WorkPool pool(1, /*queueLimit=*/2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::atomic<int> done = 0;
    ASSERT_TRUE(pool.TrySubmit([&] {
        started.set_value();
        released.wait();
        ++done;
    }));
    started.get_future().wait();  // the only thread is busy from here on
    EXPECT_TRUE(pool.TrySubmit([&] { ++done; }));
    EXPECT_TRUE(pool.TrySubmit([&] { throw std::runtime_error("contained"); }));
    EXPECT_FALSE(pool.TrySubmit([&] { ++done; })) << "two are waiting already";
    release.set_value();
    pool.Stop();
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(pool.TrySubmit([&] { ++done; })) << "a stopped pool takes nothing";
}

}  // namespace
