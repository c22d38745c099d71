#pragma once
// The desktop clipboard through SDL; works once SDL's video subsystem is up.
#include "Clipboard.h"

namespace platform {

class SdlClipboard final : public Clipboard {
public:
    common::Status SetText(const std::string& text) override;
    common::Result<std::string> GetText() const override;
};

}  // namespace platform
