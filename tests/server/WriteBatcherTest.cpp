// The group commit queue on its own: writes that arrive while one runs share the next batch, answers
// keep the order of the commits whichever thread runs them, a write started from inside an answer
// is refused instead of waiting for itself, and a write whose short way cannot start (a lock held
// elsewhere) goes to the batcher's thread without holding its submitter.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/WriteBatcher.h"

namespace {

using namespace std::chrono_literals;

// The batcher's context: records each batch's size and can hold a batch until released.
struct Log {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::size_t> batches;
    std::vector<int> answered;  // the jobs' numbers, in the order their `done` ran
    bool holdNext = false;
    bool holding = false;

    void WaitFor(const std::function<bool()>& ready) {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, ready));
    }
};

using Batcher = server::WriteBatcher<Log>;

Batcher::Run RunInto(Log& log) {
    return [&log](std::vector<Batcher::Job>& batch, std::vector<Batcher::Answer>& answers) {
        {
            std::unique_lock guard(log.lock);
            log.batches.push_back(batch.size());
            if (log.holdNext) {
                log.holdNext = false;
                log.holding = true;
                log.changed.notify_all();
                log.changed.wait(guard, [&] { return !log.holding; });
            }
        }
        for (auto& job : batch) {
            job.work(log);
            answers.push_back(Batcher::Answer{std::move(job.done), std::nullopt});
        }
        batch.clear();  // every job started (what is left would be run again by the batcher's thread)
    };
}

Batcher::Job Numbered(Log& log, int number, std::function<void()> alsoOnAnswer = {}) {
    return Batcher::Job{[](Log&) {},
                        [&log, number, alsoOnAnswer](Batcher::Outcome) {
                            if (alsoOnAnswer) {
                                alsoOnAnswer();
                            }
                            std::lock_guard guard(log.lock);
                            log.answered.push_back(number);
                            log.changed.notify_all();
                        },
                        Batcher::Clock::now() + 10s};
}

TEST(WriteBatcherTest, WritesArrivingDuringACommitShareTheNextOneAndAreAnsweredInOrder) {
    Log log;
    Batcher batcher(RunInto(log));
    {
        std::lock_guard guard(log.lock);
        log.holdNext = true;
    }
    // The first write finds the batcher idle and is held in its commit on this helper thread.
    std::thread first([&] { batcher.Submit(Numbered(log, 0)); });
    log.WaitFor([&] { return log.holding; });
    for (int i = 1; i <= 5; ++i) {
        batcher.Submit(Numbered(log, i));
    }
    {
        std::lock_guard guard(log.lock);
        log.holding = false;
    }
    log.changed.notify_all();
    first.join();
    batcher.Drain();
    std::lock_guard guard(log.lock);
    EXPECT_EQ(log.batches, (std::vector<std::size_t>{1, 5}));
    EXPECT_EQ(log.answered, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(WriteBatcherTest, AWriteSubmittedWhileAnEarlierOneIsAnsweredIsAnsweredAfterIt) {
    Log log;
    Batcher batcher(RunInto(log));
    std::promise<void> inAnswer;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::thread first([&] {
        batcher.Submit(Numbered(log, 0, [&] {
            inAnswer.set_value();
            released.wait();
        }));
    });
    inAnswer.get_future().wait();
    // The first write is committed and its answer under way: the second must not overtake it.
    batcher.Submit(Numbered(log, 1));
    release.set_value();
    first.join();
    batcher.Drain();
    std::lock_guard guard(log.lock);
    EXPECT_EQ(log.answered, (std::vector<int>{0, 1}));
}

TEST(WriteBatcherTest, AnAnswerRunsWhereAWriteWouldWaitForItself) {
    // Whether the answer runs on the submitter (the batcher idle) or on the batcher's own thread,
    // a store that starts a write from it and waits would never be answered: it must see that.
    Log log;
    Batcher batcher(RunInto(log));
    std::vector<bool> seen;
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            std::lock_guard guard(log.lock);
            log.holdNext = true;
        }
        std::thread holder;
        if (round == 1) {
            holder = std::thread([&] { batcher.Submit(Numbered(log, 100)); });
            log.WaitFor([&] { return log.holding; });
        }
        batcher.Submit(Numbered(log, round, [&] { seen.push_back(batcher.OnOwnThread()); }));
        if (round == 1) {
            {
                std::lock_guard guard(log.lock);
                log.holding = false;
            }
            log.changed.notify_all();
            holder.join();
        }
        batcher.Drain();
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(batcher.OnOwnThread());
}

// The short way of a store whose lock another connection holds: nothing starts, nothing is answered.
Batcher::Run LockedElsewhere(Log& log, int& tries) {
    return [&log, &tries](std::vector<Batcher::Job>&, std::vector<Batcher::Answer>&) {
        std::lock_guard guard(log.lock);
        ++tries;
    };
}

TEST(WriteBatcherTest, AWriteWhoseShortWayCannotStartIsRunByTheBatchersThreadWithoutHoldingItsSubmitter) {
    Log log;
    int tries = 0;
    Batcher batcher(RunInto(log), LockedElsewhere(log, tries));
    EXPECT_TRUE(batcher.CommitsAtOnce());
    {
        std::lock_guard guard(log.lock);
        log.holdNext = true;  // the batcher's thread waits "for the lock"
    }
    std::thread::id answeredOn;
    batcher.Submit(Numbered(log, 0, [&] { answeredOn = std::this_thread::get_id(); }));
    // Back here while the write is still held on the batcher's thread.
    log.WaitFor([&] { return log.holding; });
    EXPECT_FALSE(batcher.CommitsAtOnce()) << "a write is under way";
    {
        std::lock_guard guard(log.lock);
        EXPECT_EQ(tries, 1);
        EXPECT_TRUE(log.answered.empty());
        log.holding = false;
    }
    log.changed.notify_all();
    batcher.Drain();
    std::lock_guard guard(log.lock);
    EXPECT_EQ(log.answered, (std::vector<int>{0}));
    EXPECT_EQ(log.batches, (std::vector<std::size_t>{1}));
    EXPECT_NE(answeredOn, std::this_thread::get_id());
}

TEST(WriteBatcherTest, AfterASlowBatchWritesAreNotCommittedAtOnceUntilOneIsQuickAgain) {
    Log log;
    Batcher batcher(RunInto(log), RunInto(log));
    EXPECT_TRUE(batcher.CommitsAtOnce());
    {
        std::lock_guard guard(log.lock);
        log.holdNext = true;
    }
    std::thread slow([&] { batcher.Submit(Numbered(log, 0)); });
    log.WaitFor([&] { return log.holding; });
    std::this_thread::sleep_for(Batcher::kQuickBatch + 1ms);  // makes the batch slow, as a busy disk would
    {
        std::lock_guard guard(log.lock);
        log.holding = false;
    }
    log.changed.notify_all();
    slow.join();
    EXPECT_FALSE(batcher.CommitsAtOnce()) << "the last batch was slow";
    batcher.Submit(Numbered(log, 1));  // quick
    EXPECT_TRUE(batcher.CommitsAtOnce());
    std::lock_guard guard(log.lock);
    EXPECT_EQ(log.answered, (std::vector<int>{0, 1}));
}

TEST(WriteBatcherTest, WithoutAShortWayOfItsOwnNothingIsCommittedAtOnce) {
    // A store whose short way may wait (for another server, a lock) keeps it off threads that must not.
    Log log;
    Batcher batcher(RunInto(log));
    EXPECT_FALSE(batcher.CommitsAtOnce());
}

}  // namespace
