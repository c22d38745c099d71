#include "server/RequestDispatcher.h"

#include <algorithm>
#include <chrono>

namespace server {

RequestDispatcher::RequestDispatcher(ApiHandler& handler, const WorkLimits& limits,
                                     std::chrono::milliseconds writeWait)
    : handler_(handler),
      writeWait_(writeWait),
      passwords_(limits.passwordThreads, limits.passwordQueue, /*background=*/true),
      writes_(limits.writeThreads, limits.writeQueue),
      writeLimit_(static_cast<std::size_t>(std::max(limits.writeThreads, 1)) + limits.writeQueue) {}

void RequestDispatcher::Offload(WorkPool& pool, std::function<ApiReply()> work, Done done) {
    // `done` is copied into the task: when the pool refuses it, the copy here still answers.
    if (!pool.TrySubmit([work = std::move(work), done] { done(work()); })) {
        done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
    }
}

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
            // there once committed; only when the writer is idle does the pool's thread commit it
            // itself (see WriteBatcher), so at most one of them waits for the disk. The changes
            // under way are bounded as the pool's threads and queue bound them.
            if (writesUnderWay_.fetch_add(1) >= writeLimit_) {
                writesUnderWay_.fetch_sub(1);
                return done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
            }
            done = [this, done = std::move(done)](ApiReply reply) {
                writesUnderWay_.fetch_sub(1);
                done(std::move(reply));
            };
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
            return;
        }
    }
    handler_.HandleAsync(request, std::move(done));
}

void RequestDispatcher::RunWrite(ApiRequest request, Done done) {
    const auto queued = std::chrono::steady_clock::now();
    Offload(
        writes_,
        [this, queued, request = std::move(request)] {
            if (std::chrono::steady_clock::now() - queued >= writeWait_) {
                return ApiHandler::ProblemReply(Failure{Problem::Busy, {}});
            }
            return handler_.Handle(request);
        },
        std::move(done));
}

void RequestDispatcher::DispatchSignIn(ApiRequest request, Done done) {
    // Bounds the sign-ins held here; past it they queue for the password pool as any other.
    constexpr std::size_t kMostParked = 4096;
    const auto plan = handler_.PlanSignIn(request);
    if (plan.verifiedRecently) {
        return RunWrite(std::move(request), std::move(done));
    }
    bool first = false;
    if (plan.key) {
        std::lock_guard lock(checkingLock_);
        auto [it, added] = checking_.try_emplace(*plan.key);
        first = added;
        if (!added && parked_ < kMostParked) {
            it->second.push_back(Parked{std::move(request), std::move(done)});
            ++parked_;
            return;
        }
    }
    if (!first) {
        return Offload(
            passwords_, [this, request = std::move(request)] { return handler_.Handle(request); },
            std::move(done));
    }
    const SignInKey key = *plan.key;
    // `done` is copied into the task: when the pool refuses it, the copy here still answers.
    if (!passwords_.TrySubmit([this, key, done, request = std::move(request)] {
            done(handler_.Handle(request));
            Settle(key);
        })) {
        done(ApiHandler::ProblemReply(Failure{Problem::Busy, {}}));
        Settle(key);
    }
}

void RequestDispatcher::Settle(const SignInKey& key) {
    std::vector<Parked> waiting;
    {
        std::lock_guard lock(checkingLock_);
        auto node = checking_.extract(key);
        if (node.empty()) {
            return;
        }
        waiting = std::move(node.mapped());
        parked_ -= waiting.size();
    }
    for (Parked& parked : waiting) {
        DispatchSignIn(std::move(parked.request), std::move(parked.done));
    }
}

void RequestDispatcher::Stop() {
    passwords_.Stop();
    writes_.Stop();
    handler_.FinishWrites();
}

}  // namespace server
