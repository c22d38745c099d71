#pragma once
// A clock that moves only when the test says so, for session lifetimes and "now" in code bodies.
#include <atomic>
#include <chrono>

#include "server/Clock.h"

namespace kftest {

class FakeClock final : public server::Clock {
public:
    explicit FakeClock(kf::DateTime start = *kf::ParseDateText("01/06/2025 12:00:00")) : now_(start) {}
    kf::DateTime Now() const override { return now_.load(); }
    void Advance(kf::TimeSpan by) { now_ = now_.load() + by; }
    void Set(kf::DateTime to) { now_ = to; }

private:
    std::atomic<kf::DateTime> now_;
};

}  // namespace kftest
