#pragma once
// Hands an address (web page, store page, mailto:) to whatever the system opens it with.
// Main thread. One implementation per back end: SdlUrlOpener in a window, RecordingUrlOpener
// in headless runs and tests.
#include <string>
#include <vector>

#include "common/Result.h"

namespace platform {

// An opening that was under way when Open returned and failed afterwards.
struct LateOpenFailure {
    std::string address;
    std::string reason;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // An error when the system refused the address; nothing waits for the page to open.
    virtual common::Status Open(const std::string& address) = 0;

    // Whether an opening started by Open may still fail (its program is still running).
    virtual bool AwaitingOutcome() const { return false; }
    // The openings that failed since the last call, each reported once; never blocks. Called
    // once per frame by whoever shows failures.
    virtual std::vector<LateOpenFailure> TakeLateFailures() { return {}; }
};

}  // namespace platform
