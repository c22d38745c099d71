#pragma once
// A clock that moves only when the test says so, for session lifetimes and "now" in code bodies.
#include <atomic>
#include <chrono>

#include "server/UtcClock.h"

namespace kftest {

class FakeClock final : public server::UtcClock {
public:
    explicit FakeClock(common::DateTime start = *common::ParseDateText("01/06/2025 12:00:00"))
        : now_(start) {}
    common::DateTime Now() const override { return now_.load(); }
    void Advance(common::TimeSpan by) { now_ = now_.load() + by; }
    void Set(common::DateTime to) { now_ = to; }

private:
    std::atomic<common::DateTime> now_;
};

}  // namespace kftest
