#include "server/RequestDispatcher.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace server {

RequestDispatcher::RequestDispatcher(ApiHandler& handler, const WorkLimits& limits,
                                     std::chrono::milliseconds writeWait)
    : handler_(handler),
      writeWait_(writeWait),
      passwords_(limits.passwordThreads, limits.passwordQueue, /*background=*/true),
      writes_(limits.writeThreads, limits.writeQueue),
      writeLimit_(static_cast<std::size_t>(std::max(limits.writeThreads, 1)) + limits.writeQueue) {}

void RequestDispatcher::Dispatch(ApiRequest request, Done done) {
    switch (ApiHandler::LaneOf(request)) {
        case ApiHandler::Lane::AtOnce:
            // HandleAsync also hands routes that wait on another service (the push broker) their
            // own way back.
            return handler_.HandleAsync(request, std::move(done));
        case ApiHandler::Lane::Password:
            return DispatchSignIn(std::move(request), std::move(done));
        case ApiHandler::Lane::Write: {
            // A code change leaves this pool at once for the store's writer and is answered from
            // there once committed; only when the writer is idle does the submitting thread commit
            // it itself (see WriteBatcher), so at most one of them waits for the disk. The changes
            // under way are bounded as the pool's threads and queue bound them.
            if (writesUnderWay_.fetch_add(1) >= writeLimit_) {
                writesUnderWay_.fetch_sub(1);
                return done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
            }
            done = [this, done = std::move(done)](ApiReply reply) {
                writesUnderWay_.fetch_sub(1);
                done(std::move(reply));
            };
            if (handler_.CommitsAtOnce(request)) {
                // The writer is idle and its commits quick: this thread commits the change and
                // answers it, sparing the hand-offs to the pool and back, which at one writer
                // cost more than the commit. Neither waits for a lock: one held elsewhere sends
                // the change on to the store's writer.
                return handler_.HandleAsync(request, std::move(done));
            }
            return RunWrite(std::move(request), std::move(done));
        }
    }
    handler_.HandleAsync(request, std::move(done));
}

void RequestDispatcher::RunWrite(ApiRequest request, Done done) {
    const auto queued = std::chrono::steady_clock::now();
    auto task = [this, queued, request = std::move(request), done]() mutable {
        if (std::chrono::steady_clock::now() - queued >= writeWait_) {
            return done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
        }
        handler_.HandleAsync(request, std::move(done));
    };
    if (!writes_.TrySubmit(std::move(task))) {
        done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
    }
}

void RequestDispatcher::CreateSessions(std::deque<Parked> waiting) {
    // A few tasks for the lot, not one each: released together they would overflow the pool's
    // queue, and each task only reads and mints before its sessions join the store's shared commit.
    constexpr std::size_t kPerTask = 64;
    const auto queued = std::chrono::steady_clock::now();
    while (!waiting.empty()) {
        const std::size_t take = std::min(kPerTask, waiting.size());
        auto group = std::make_shared<std::vector<Parked>>(std::make_move_iterator(waiting.begin()),
                                                           std::make_move_iterator(waiting.begin() + take));
        waiting.erase(waiting.begin(), waiting.begin() + take);
        const bool submitted = writes_.TrySubmit([this, queued, group] {
            const bool late = std::chrono::steady_clock::now() - queued >= writeWait_;
            for (Parked& parked : *group) {
                if (late) {
                    parked.done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
                } else {
                    handler_.SignInAsync(parked.attempt, std::move(parked.done));
                }
            }
        });
        if (!submitted) {
            for (Parked& parked : *group) {
                parked.done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
            }
        }
    }
}

namespace {

// Bounds the sign-ins held waiting on a check; past it they queue for the password pool as any other.
constexpr std::size_t kMostParked = 16384;

}  // namespace

void RequestDispatcher::DispatchSignIn(ApiRequest request, Done done) {
    auto plan = handler_.PlanSignIn(request);
    if (plan.verifiedRecently) {
        // The pool's thread only reads and mints; the session joins the store's shared commit.
        return RunWrite(std::move(request), std::move(done));
    }
    if (plan.key && plan.attempt) {
        {
            std::lock_guard lock(checkingLock_);
            auto [it, added] = checking_.try_emplace(*plan.key);
            if (!added) {
                if (parked_ < kMostParked) {
                    it->second.push_back(Parked{std::move(*plan.attempt), std::move(done)});
                    ++parked_;
                    return;
                }
                plan.key.reset();  // served the ordinary way below
            }
        }
        if (plan.key) {
            if (!Check(*plan.key, std::move(*plan.attempt), done)) {
                done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
                Settle(*plan.key, ApiHandler::Verdict::Unknown);
            }
            return;
        }
    }
    // The check holds the pool's thread; the session then joins the store's shared commit.
    auto task = [this, request = std::move(request), done]() mutable {
        handler_.HandleAsync(request, std::move(done));
    };
    if (!passwords_.TrySubmit(std::move(task))) {
        done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
    }
}

bool RequestDispatcher::Check(const SignInKey& key, ApiHandler::SignInAttempt attempt, Done done) {
    return passwords_.TrySubmit([this, key, attempt = std::move(attempt), done = std::move(done)] {
        auto answer = handler_.SignIn(attempt);
        done(std::move(answer.reply));
        Settle(key, answer.verdict);
    });
}

void RequestDispatcher::Settle(const SignInKey& key, ApiHandler::Verdict verdict) {
    using Verdict = ApiHandler::Verdict;
    for (;;) {
        std::deque<Parked> waiting;
        std::optional<Parked> next;
        {
            std::lock_guard lock(checkingLock_);
            const auto it = checking_.find(key);
            if (it == checking_.end()) {
                return;
            }
            if (it->second.empty()) {
                checking_.erase(it);
                return;
            }
            if (verdict == Verdict::Unknown) {
                // Never judged: the next one is checked, the others wait on as they were.
                next.emplace(std::move(it->second.front()));
                it->second.pop_front();
                --parked_;
            } else {
                waiting = std::move(it->second);
                parked_ -= waiting.size();
                checking_.erase(it);
            }
        }
        if (next) {
            if (Check(key, std::move(next->attempt), next->done)) {
                return;
            }
            next->done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
            continue;  // still unjudged: on to the next
        }
        if (verdict == Verdict::Wrong) {
            for (Parked& parked : waiting) {
                parked.done(handler_.SignIn(parked.attempt, Verdict::Wrong).reply);
            }
            return;
        }
        // Right: the words are remembered now, so each needs only its session written.
        return CreateSessions(std::move(waiting));
    }
}

void RequestDispatcher::Stop() {
    passwords_.Stop();
    writes_.Stop();
    handler_.FinishWrites();
}

}  // namespace server
