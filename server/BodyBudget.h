#pragma once
// The bytes of request bodies that all connections together may be reading into memory at once.
// A connection takes its body's declared length before reading it and gives it back once the
// request is read; one that finds the budget spent waits. So a crowd of clients each sending a
// large body costs at most the budget, however fast they are accepted. Thread-safe.
#include <atomic>
#include <cstddef>

namespace server {

class BodyBudget {
public:
    explicit BodyBudget(std::size_t bytes) : limit_(bytes) {}

    // Takes `bytes`, or nothing and false when that would pass the limit. A body larger than the
    // whole budget is let through when nothing else is being read, so it is never refused for good.
    bool TryTake(std::size_t bytes) noexcept {
        std::size_t used = used_.load(std::memory_order_relaxed);
        do {
            if (used != 0 && used + bytes > limit_) {
                return false;
            }
        } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_acquire));
        return true;
    }
    void Give(std::size_t bytes) noexcept { used_.fetch_sub(bytes, std::memory_order_release); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_ = 0;
};

}  // namespace server
