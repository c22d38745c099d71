#pragma once
// A clipboard that lives in memory: headless runs and tests.
#include <string>

#include "Clipboard.h"

namespace platform {

class MemoryClipboard final : public Clipboard {
public:
    common::Status SetText(const std::string& text) override {
        text_ = text;
        return common::Status::Ok();
    }
    common::Result<std::string> GetText() const override { return text_; }

private:
    std::string text_;
};

}  // namespace platform
