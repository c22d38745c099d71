#pragma once
// Opens addresses through SDL's system URL handler (the desktop's browser or mail program).
#include "UrlOpener.h"

namespace platform {

class SdlUrlOpener final : public UrlOpener {
public:
    common::Status Open(const std::string& address) override;
};

}  // namespace platform
