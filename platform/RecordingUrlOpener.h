#pragma once
// Keeps every address it is asked to open instead of opening it: the headless run lists them
// in its screen dump, and tests assert on them.
#include <string>
#include <vector>

#include "UrlOpener.h"

namespace platform {

class RecordingUrlOpener final : public UrlOpener {
public:
    common::Status Open(const std::string& address) override;

    // Every address since construction, in the order opened.
    const std::vector<std::string>& Opened() const { return opened_; }

private:
    std::vector<std::string> opened_;
};

}  // namespace platform
