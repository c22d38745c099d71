#pragma once
// The system clipboard's text. Main thread. SdlClipboard in a window (needs SDL's video
// subsystem), MemoryClipboard in headless runs and tests.
#include <string>

#include "common/Result.h"

namespace platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces what the clipboard held.
    virtual common::Status SetText(const std::string& text) = 0;
    virtual common::Result<std::string> GetText() const = 0;
};

}  // namespace platform
