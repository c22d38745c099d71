#pragma once
// Counts events per (account name, client address) pair in fixed windows. A pair that has used
// up `limit` in its window is held off until that window ends; other pairs are not affected, so
// neither one address shared by many users nor one account shared by many installations can be
// locked out by someone else. Memory is bounded: expired windows are dropped, and while the table
// is full of live ones a new pair is held off for one window. Thread-safe.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/DateTime.h"

namespace server {

class PairRateLimit {
public:
    PairRateLimit(int limit, std::chrono::seconds window, std::size_t maxPairs = 100'000);

    // Counts one event for the pair and returns zero, or, when the pair has used up its window,
    // counts nothing and returns how long until it may try again (at least one second).
    std::chrono::seconds Take(std::string_view account, std::string_view address, common::DateTime now);
    // How long the pair is held off as things stand (zero when it is not), counting nothing.
    std::chrono::seconds HeldOff(std::string_view account, std::string_view address, common::DateTime now);
    // Undoes one Take that turned out not to count (the attempt never got to the point).
    void GiveBack(std::string_view account, std::string_view address);
    // Clears the pair's count, e.g. after a successful sign-in.
    void Forget(std::string_view account, std::string_view address);

private:
    struct Window {
        common::DateTime start{};
        int used = 0;
    };
    static std::string Key(std::string_view account, std::string_view address);
    void DropExpired(common::DateTime now);

    const int limit_;
    const std::chrono::seconds window_;
    const std::size_t maxPairs_;
    std::mutex lock_;
    std::unordered_map<std::string, Window> windows_;
    common::DateTime lastSweep_{};  // a full table is swept at most once a second
};

}  // namespace server
