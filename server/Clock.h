#pragma once
// The service's source of the present UTC time. Sessions and "now" in code bodies read it, so tests
// can move time without waiting. Implementations must be safe to call from any thread.
#include "common/DateTime.h"

namespace server {

class Clock {
public:
    virtual ~Clock() = default;
    virtual kf::DateTime Now() const = 0;
};

class SystemClock final : public Clock {
public:
    kf::DateTime Now() const override { return kf::NowUtc(); }
};

}  // namespace server
