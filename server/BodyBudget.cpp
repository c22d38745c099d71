/*
 * Keeps one count of bytes in use and a queue of callers that did not fit, both guarded by one
 * mutex. Give and Cancel charge the waiters that now fit while holding it, but run their wakes
 * only after releasing it. Each caller must give back exactly the number of bytes it took, or the
 * count drifts.
 */
#include "server/BodyBudget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace server {

BodyBudget::Ticket BodyBudget::TakeOrQueue(std::size_t bytes, Wake wake) {
    const std::lock_guard lock(mutex_);
    if (waiters_.empty() && FitsLocked(bytes)) {
        used_ += bytes;
        return 0;
    }
    // The increment comes first, so tickets start at 1 and 0 stays free to mean taken at once.
    waiters_.push_back(Waiter{++lastTicket_, bytes, std::move(wake)});
    return lastTicket_;
}

bool BodyBudget::TryTake(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    if (!waiters_.empty() || !FitsLocked(bytes)) {
        return false;
    }
    used_ += bytes;
    return true;
}

void BodyBudget::Give(std::size_t bytes) {
    std::vector<Wake> woken;
    {
        const std::lock_guard lock(mutex_);
        used_ -= bytes;
        TakeForWaitersLocked(woken);
    }
    for (auto& wake : woken) {
        wake();
    }
}

bool BodyBudget::Cancel(Ticket ticket) {
    std::vector<Wake> woken;
    {
        const std::lock_guard lock(mutex_);
        const auto it = std::find_if(waiters_.begin(), waiters_.end(),
                                     [ticket](const Waiter& waiter) { return waiter.ticket == ticket; });
        if (it == waiters_.end()) {
            return false;
        }
        waiters_.erase(it);
        TakeForWaitersLocked(woken);  // it may have been what held the ones behind it back
    }
    for (auto& wake : woken) {
        wake();
    }
    return true;
}

// Strictly in turn: a large body at the front is not overtaken by smaller ones behind it.
void BodyBudget::TakeForWaitersLocked(std::vector<Wake>& woken) {
    // With a limit of 100, 40 in use and waiters of 50 and 10, both are taken, ending at 100; a
    // third of 1 stays queued.
    while (!waiters_.empty() && FitsLocked(waiters_.front().bytes)) {
        used_ += waiters_.front().bytes;
        woken.push_back(std::move(waiters_.front().wake));
        waiters_.pop_front();
    }
}

std::size_t BodyBudget::Used() const {
    const std::lock_guard lock(mutex_);
    return used_;
}

std::size_t BodyBudget::Waiting() const {
    const std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace server
