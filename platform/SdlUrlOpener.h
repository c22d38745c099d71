#pragma once
// Opens addresses with the desktop's browser or mail program. On Linux it starts xdg-open itself
// (SDL would start it detached and report success even when there is none, or when it finds no
// browser): it first looks for xdg-open on the PATH and says when it is missing, then starts it
// without waiting and collects its exit status later, from TakeLateFailures, so a frame never
// blocks on it and an xdg-open that gives up is reported. Elsewhere SDL's URL handler opens it.
// Main thread only.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "UrlOpener.h"

namespace platform {

class SdlUrlOpener final : public UrlOpener {
public:
    SdlUrlOpener() = default;
    ~SdlUrlOpener() override;
    SdlUrlOpener(const SdlUrlOpener&) = delete;
    SdlUrlOpener& operator=(const SdlUrlOpener&) = delete;

    common::Status Open(const std::string& address) override;
    bool AwaitingOutcome() const override { return !running_.empty(); }
    std::vector<LateOpenFailure> TakeLateFailures() override;

    // The desktop's opener program found on `path` (a PATH value), or nullopt.
    static std::optional<std::filesystem::path> FindOnPath(const std::string& program,
                                                           const std::string& path);

private:
    struct Running {
        pid_t pid;
        std::string address;
    };
    std::vector<Running> running_;
};

}  // namespace platform
