#pragma once
// The bytes of request bodies that all connections together may be reading into memory at once.
// A connection takes its body's declared length before reading it and gives it back once the
// request is read; one that finds the budget spent queues and is woken when enough is given back,
// first come first served. So a crowd of clients each sending a large body costs at most the
// budget, however fast they are accepted, and a waiter costs nothing until it is woken.
// Thread-safe; a wake is called on the thread that gave the bytes back, outside the lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace server {

class BodyBudget {
public:
    using Ticket = std::uint64_t;        // names a queued waiter; 0 means "took it at once"
    using Wake = std::function<void()>;  // must not call back into the budget

    explicit BodyBudget(std::size_t bytes) : limit_(bytes) {}

    // Takes `bytes` and returns 0, or queues `wake` and returns its ticket. A queued waiter's bytes
    // are taken for it before `wake` is called, once they fit behind the waiters queued before it.
    // A body larger than the whole budget fits when nothing else is being read, so it is never
    // refused for good.
    Ticket TakeOrQueue(std::size_t bytes, Wake wake);

    // Takes `bytes`, or nothing and false when they do not fit now (or others are queued).
    bool TryTake(std::size_t bytes);

    // Gives bytes back and wakes the queued waiters that now fit.
    void Give(std::size_t bytes);

    // Withdraws a queued waiter: true when it was still queued, false when its bytes were already
    // taken for it (its wake has been or is being called, and the caller now holds those bytes).
    bool Cancel(Ticket ticket);

    // For the metrics: the bytes taken now, and the waiters queued.
    std::size_t Used() const;
    std::size_t Waiting() const;

private:
    struct Waiter {
        Ticket ticket;
        std::size_t bytes;
        Wake wake;
    };

    bool FitsLocked(std::size_t bytes) const { return used_ == 0 || used_ + bytes <= limit_; }
    void TakeForWaitersLocked(std::vector<Wake>& woken);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::size_t used_ = 0;
    std::deque<Waiter> waiters_;
    Ticket lastTicket_ = 0;
};

}  // namespace server
