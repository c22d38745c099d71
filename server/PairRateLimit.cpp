/*
 * Keeps a start time and a count for each pair in a hash table under one lock. Take opens a window
 * at a pair's first event, counts up to the limit, then answers with the time left; it replaces a
 * window that has ended. HeldOff reads the same entry without changing it, while GiveBack and
 * Forget lower or remove the count that Take made.
 */
#include "server/PairRateLimit.h"

#include <algorithm>

namespace server {
namespace {

// Longer names are no account's; cutting them keeps a key's size bounded.
constexpr std::size_t kMaxKeyAccountBytes = 128;

std::chrono::seconds SecondsUntil(common::DateTime end, common::DateTime now) {
    // Rounded up, so that a caller who waits this long does not come back before the window ends:
    // 2.1 s left gives 3 s.
    const auto left = std::chrono::ceil<std::chrono::seconds>(end - now);
    return std::max(left, std::chrono::seconds{1});
}

}  // namespace

PairRateLimit::PairRateLimit(int limit, std::chrono::seconds window, std::size_t maxPairs)
    : limit_(std::max(limit, 0)), window_(std::max(window, std::chrono::seconds{1})), maxPairs_(maxPairs) {}

std::string PairRateLimit::Key(std::string_view account, std::string_view address) {
    std::string key(address);
    key += '\n';  // never part of an address
    key += account.substr(0, kMaxKeyAccountBytes);
    return key;
}

void PairRateLimit::DropExpired(common::DateTime now) {
    std::erase_if(windows_, [&](const auto& entry) { return now >= entry.second.start + window_; });
}

std::chrono::seconds PairRateLimit::Take(std::string_view account, std::string_view address,
                                         common::DateTime now) {
    std::lock_guard lock(lock_);
    const std::string key = Key(account, address);
    auto it = windows_.find(key);
    if (it != windows_.end() && now >= it->second.start + window_) {
        it->second = Window{now, 0};  // the window has passed: a fresh one
    }
    if (it == windows_.end()) {
        // The sweep visits every entry under the lock, so a flood of new pairs must not set it off
        // each time.
        if (windows_.size() >= maxPairs_ && now >= lastSweep_ + std::chrono::seconds{1}) {
            lastSweep_ = now;
            DropExpired(now);
        }
        if (windows_.size() >= maxPairs_) {
            return window_;
        }
        it = windows_.emplace(key, Window{now, 0}).first;
    }
    // With a limit of 3, the third Take raises used to 3 and returns zero; the fourth stops here
    // and leaves the count alone.
    if (it->second.used >= limit_) {
        return SecondsUntil(it->second.start + window_, now);
    }
    ++it->second.used;
    return std::chrono::seconds{0};
}

std::chrono::seconds PairRateLimit::HeldOff(std::string_view account, std::string_view address,
                                            common::DateTime now) {
    std::lock_guard lock(lock_);
    const auto it = windows_.find(Key(account, address));
    if (it == windows_.end() || now >= it->second.start + window_ || it->second.used < limit_) {
        return std::chrono::seconds{0};
    }
    return SecondsUntil(it->second.start + window_, now);
}

void PairRateLimit::GiveBack(std::string_view account, std::string_view address) {
    std::lock_guard lock(lock_);
    const auto it = windows_.find(Key(account, address));
    if (it != windows_.end() && it->second.used > 0) {
        --it->second.used;
    }
}

void PairRateLimit::Forget(std::string_view account, std::string_view address) {
    std::lock_guard lock(lock_);
    windows_.erase(Key(account, address));
}

}  // namespace server
