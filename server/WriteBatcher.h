#pragma once
// Group commit for a store: writes submitted from any thread queue up, and one thread of the
// batcher's own hands all that are waiting when it comes round (up to kMaxBatch) to `run`, which
// executes them in one transaction against `Context` and says how each ended; a second thread then
// calls their `done` in the order the batches finished, so the next batch starts while the last
// one's replies are built. A write submitted while nothing else is queued, running or being
// answered takes the short way: the submitting thread runs it as a batch of one (through
// `tryRun`, which never waits for another connection's lock) and calls its `done` itself, sparing
// the two hand-offs that alone would cost more than the commit; writes that arrive meanwhile
// queue for the batcher's thread and share the next commit, and so does a short-way write that
// could not start at once. So a submitter may wait for the disk, never for a lock. `run` must
// answer a write only after the transaction holding it has committed (or with the failure), so
// nothing is acknowledged that a crash could take back. The destructor runs and answers
// everything queued, then joins both threads. Thread-safe.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Result.h"

namespace server {

template <typename Context>
class WriteBatcher {
public:
    using Clock = std::chrono::steady_clock;
    using Outcome = std::optional<std::string>;  // the error, if the write failed
    struct Job {
        std::function<void(Context&)> work;  // throws to fail
        std::function<void(Outcome)> done;
        Clock::time_point deadline;  // a write that cannot start by then fails as busy
    };
    struct Answer {
        std::function<void(Outcome)> done;
        Outcome outcome;
    };
    // Runs the jobs of one batch and appends one answer per job to `answers`. As `tryRun` it
    // may instead leave jobs in `batch`, unstarted and unanswered, when the batch cannot begin
    // without waiting (another connection holds the database); the batcher's thread runs them.
    using Run = std::function<void(std::vector<Job>& batch, std::vector<Answer>& answers)>;

    static constexpr std::size_t kMaxBatch = 512;
    // A short-way batch that took longer than this (a busy disk, a checkpoint) sends the next
    // writes through the submitters' usual threads until one is quick again (see CommitsAtOnce).
    static constexpr Clock::duration kQuickBatch = std::chrono::milliseconds{2};

    // Without `tryRun` the short way runs `run`, which may wait for a lock.
    explicit WriteBatcher(Run run, Run tryRun = {})
        : run_(std::move(run)),
          tryRun_(std::move(tryRun)),
          answerer_([this] { AnswerLoop(); }),
          writer_([this] { WriteLoop(); }) {}
    ~WriteBatcher() {
        {
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        ready_.notify_all();
        writer_.join();  // every queued write is run and handed over first
        {
            std::lock_guard lock(lock_);
            answererStopping_ = true;
        }
        answersReady_.notify_all();
        answerer_.join();
    }
    WriteBatcher(const WriteBatcher&) = delete;
    WriteBatcher& operator=(const WriteBatcher&) = delete;

    void Submit(Job job) {
        std::unique_lock lock(lock_);
        ++submitted_;
        if (!running_ && !stopping_ && queue_.empty() && answers_.empty() && !answering_) {
            running_ = true;
            ++batches_;  // a batch of one, run on this thread
            ++batchedWrites_;
            lock.unlock();
            RunHere(std::move(job));
            return;
        }
        queue_.push_back(std::move(job));
        lock.unlock();
        ready_.notify_one();
    }
    // Whether a write submitted now would most likely take the short way and commit quickly:
    // nothing is queued, running or being answered, the short way cannot wait for a lock, and the
    // last batch took less than kQuickBatch. A hint for a thread that must not be held long (an
    // I/O thread): another write may come first, and then this one queues without waiting.
    bool CommitsAtOnce() const {
        if (!tryRun_ || lastBatch_.load(std::memory_order_relaxed) >= kQuickBatch.count()) {
            return false;
        }
        std::lock_guard lock(lock_);
        return !running_ && !stopping_ && queue_.empty() && answers_.empty() && !answering_;
    }
    // Waits until every job submitted before the call has been answered.
    void Drain() {
        std::unique_lock lock(lock_);
        const auto target = submitted_;
        drained_.wait(lock, [&] { return answered_ >= target; });
    }
    // What the metrics show: writes waiting for a batch now, batches run and writes in them.
    struct Stats {
        std::size_t waiting = 0;
        std::uint64_t batches = 0;
        std::uint64_t batchedWrites = 0;
    };
    Stats Tally() const {
        std::lock_guard lock(lock_);
        return {queue_.size(), batches_, batchedWrites_};
    }
    // Whether the caller is one of the threads that a write waiting for its answer would block.
    bool OnOwnThread() const {
        const auto self = std::this_thread::get_id();
        return self == writer_.get_id() || self == answerer_.get_id() || self == runningHere_.load();
    }

    // Helpers for `run`: answer every job in `batch` with `error`, or those whose deadline passed.
    static void FailAll(std::vector<Job>& batch, const std::string& error, std::vector<Answer>& answers) {
        for (auto& job : batch) {
            answers.push_back(Answer{std::move(job.done), error});
        }
        batch.clear();
    }
    static void ExpireLate(std::vector<Job>& batch, const std::string& error, std::vector<Answer>& answers) {
        const auto now = Clock::now();
        std::erase_if(batch, [&](Job& job) {
            if (job.deadline > now) {
                return false;
            }
            answers.push_back(Answer{std::move(job.done), error});
            return true;
        });
    }

    // A job that runs `work` (which returns a T, or throws to fail) and hands `done` its value,
    // or the failure, as a Result<T>.
    template <typename T, typename Work, typename Done>
    static Job JobFor(Work work, Done done, Clock::time_point deadline) {
        auto result = std::make_shared<std::optional<T>>();
        return Job{[result, work = std::move(work)](Context& context) { result->emplace(work(context)); },
                   [result, done = std::move(done)](Outcome error) {
                       if (error) {
                           done(common::Error{std::move(*error)});
                       } else {
                           done(std::move(**result));
                       }
                   },
                   deadline};
    }

    // How `run` goes about a batch, inside a transaction it opened: each job through `runOne`,
    // which runs it in a savepoint of its own and returns how it ended (a failed job is rolled back
    // alone and the others go on), or throws when the transaction itself is lost, and with it the
    // batch. Then `commit`. Only once that returned is each job answered with its own outcome (and
    // `batch` emptied), so nothing is acknowledged before its commit. A throw from `runOne` or
    // `commit` comes out with `batch` and `answers` as they were, for `run` to retry or fail the
    // batch.
    template <typename RunOne, typename Commit>
    static void RunInOneTransaction(std::vector<Job>& batch, std::vector<Answer>& answers, RunOne&& runOne,
                                    Commit&& commit) {
        std::vector<Outcome> outcomes(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            outcomes[i] = runOne(batch[i]);
        }
        commit();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            answers.push_back(Answer{std::move(batch[i].done), std::move(outcomes[i])});
        }
        batch.clear();  // every job answered: none is left for the batcher's thread
    }

    // Writes submitted and not answered yet (queued, running or being answered): how far the
    // store is behind, for an operator or a test that needs writes to be waiting.
    std::uint64_t Pending() {
        std::lock_guard lock(lock_);
        return submitted_ - answered_;
    }

private:
    // The short way (see the top): `running_` is held through the answer, so the answers of a
    // batch the batcher's thread runs next cannot overtake this one. A write that could not
    // start goes first in the queue, for the batcher's thread, which may wait.
    void RunHere(Job job) {
        runningHere_ = std::this_thread::get_id();
        std::vector<Job> batch;
        batch.push_back(std::move(job));
        std::vector<Answer> answers;
        answers.reserve(1);
        if (tryRun_) {
            Timed(tryRun_, batch, answers);
        } else {
            Timed(run_, batch, answers);
            batch.clear();  // `run` answers every job
        }
        AnswerAll(answers);
        runningHere_ = std::thread::id{};
        bool queued = false;
        {
            std::lock_guard lock(lock_);
            running_ = false;
            answered_ += answers.size();
            for (auto& unstarted : batch) {
                queue_.push_front(std::move(unstarted));
            }
            queued = !queue_.empty() || stopping_;
        }
        drained_.notify_all();
        if (queued) {
            ready_.notify_one();
        }
    }

    void Timed(const Run& run, std::vector<Job>& batch, std::vector<Answer>& answers) {
        const auto start = Clock::now();
        run(batch, answers);
        lastBatch_.store((Clock::now() - start).count(), std::memory_order_relaxed);
    }

    template <typename Answers>
    static void AnswerAll(Answers& answers) {
        for (auto& answer : answers) {
            try {
                answer.done(std::move(answer.outcome));
            } catch (...) {
                // A caller's callback reports its own failures; the others are still answered.
            }
        }
    }

    void WriteLoop() {
        for (;;) {
            std::vector<Job> batch;
            {
                std::unique_lock lock(lock_);
                ready_.wait(lock, [this] { return !running_ && (stopping_ || !queue_.empty()); });
                if (queue_.empty()) {
                    return;  // stopping, and everything queued has been run
                }
                running_ = true;
                const auto take = std::min(queue_.size(), kMaxBatch);
                ++batches_;
                batchedWrites_ += take;
                batch.reserve(take);
                for (std::size_t i = 0; i < take; ++i) {
                    batch.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                }
            }
            std::vector<Answer> answers;
            answers.reserve(batch.size());
            Timed(run_, batch, answers);
            {
                std::lock_guard lock(lock_);
                for (auto& answer : answers) {
                    answers_.push_back(std::move(answer));
                }
                running_ = false;
            }
            answersReady_.notify_one();
        }
    }

    void AnswerLoop() {
        for (;;) {
            std::deque<Answer> ready;
            {
                std::unique_lock lock(lock_);
                answersReady_.wait(lock, [this] { return answererStopping_ || !answers_.empty(); });
                if (answers_.empty()) {
                    return;
                }
                ready.swap(answers_);
                answering_ = true;
            }
            AnswerAll(ready);
            {
                std::lock_guard lock(lock_);
                answered_ += ready.size();
                answering_ = false;
            }
            drained_.notify_all();
        }
    }

    const Run run_;
    const Run tryRun_;  // the short way's, if it differs
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::condition_variable answersReady_;
    std::condition_variable drained_;
    std::deque<Job> queue_;
    std::deque<Answer> answers_;  // run writes, in the order their batches finished
    std::uint64_t submitted_ = 0;
    std::uint64_t answered_ = 0;
    std::uint64_t batches_ = 0;
    std::uint64_t batchedWrites_ = 0;
    bool stopping_ = false;
    bool answererStopping_ = false;
    bool running_ = false;    // a batch is being run (by the batcher's thread or a submitter)
    bool answering_ = false;  // the answer thread is calling `done`s
    std::atomic<std::thread::id> runningHere_{};  // the submitter taking the short way, if any
    std::atomic<Clock::rep> lastBatch_{0};        // how long the last batch ran
    // Last: started once everything they read is ready.
    std::thread answerer_;
    std::thread writer_;
};

}  // namespace server
