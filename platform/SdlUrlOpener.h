#pragma once
// Opens addresses through SDL's system URL handler (the desktop's browser or mail program). On
// Linux SDL hands the address to xdg-open in a detached process and reports success even when
// there is no xdg-open to run, so the opener first looks for it on the PATH and says when it is
// missing.
#include <filesystem>
#include <optional>

#include "UrlOpener.h"

namespace platform {

class SdlUrlOpener final : public UrlOpener {
public:
    common::Status Open(const std::string& address) override;

    // The desktop's opener program found on `path` (a PATH value), or nullopt.
    static std::optional<std::filesystem::path> FindOnPath(const std::string& program,
                                                           const std::string& path);
};

}  // namespace platform
