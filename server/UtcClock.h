#pragma once
// The service's source of the present UTC time. Sessions and "now" in code bodies read it, so tests
// can move time without waiting. Implementations must be safe to call from any thread.
#include "common/DateTime.h"

namespace server {

class UtcClock {
public:
    virtual ~UtcClock() = default;
    virtual common::DateTime Now() const = 0;
};

class SystemUtcClock final : public UtcClock {
public:
    common::DateTime Now() const override { return common::NowUtc(); }
};

}  // namespace server
