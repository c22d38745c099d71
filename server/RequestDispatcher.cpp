#include "server/RequestDispatcher.h"

#include <chrono>

namespace server {

RequestDispatcher::RequestDispatcher(ApiHandler& handler, const WorkLimits& limits,
                                     std::chrono::milliseconds writeWait)
    : handler_(handler),
      writeWait_(writeWait),
      passwords_(limits.passwordThreads, limits.passwordQueue, /*background=*/true),
      writes_(limits.writeThreads, limits.writeQueue) {}

std::optional<ApiReply> RequestDispatcher::Offload(WorkPool& pool, std::function<ApiReply()> work,
                                                   Done done) {
    if (pool.TrySubmit([work = std::move(work), done = std::move(done)] { done(work()); })) {
        return std::nullopt;
    }
    return ApiHandler::ProblemReply(Failure{Problem::Busy, {}});
}

std::optional<ApiReply> RequestDispatcher::Dispatch(ApiRequest request, Done done) {
    switch (ApiHandler::LaneOf(request)) {
        case ApiHandler::Lane::AtOnce:
            return handler_.Handle(request);
        case ApiHandler::Lane::Password:
            return Offload(
                passwords_, [this, request = std::move(request)] { return handler_.Handle(request); },
                std::move(done));
        case ApiHandler::Lane::Write: {
            const auto queued = std::chrono::steady_clock::now();
            return Offload(
                writes_,
                [this, queued, request = std::move(request)] {
                    if (std::chrono::steady_clock::now() - queued >= writeWait_) {
                        return ApiHandler::ProblemReply(Failure{Problem::Busy, {}});
                    }
                    return handler_.Handle(request);
                },
                std::move(done));
        }
    }
    return handler_.Handle(request);
}

void RequestDispatcher::Stop() {
    passwords_.Stop();
    writes_.Stop();
}

}  // namespace server
