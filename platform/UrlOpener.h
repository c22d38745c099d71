#pragma once
// Hands an address (web page, store page, mailto:) to whatever the system opens it with.
// Main thread. One implementation per back end: SdlUrlOpener in a window, RecordingUrlOpener
// in headless runs and tests.
#include <string>

#include "common/Result.h"

namespace platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // An error when the system refused the address; nothing waits for the page to open.
    virtual common::Status Open(const std::string& address) = 0;
};

}  // namespace platform
