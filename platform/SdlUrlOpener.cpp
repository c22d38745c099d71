#include "SdlUrlOpener.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace platform {

namespace {

// Why a finished opener failed, or nullopt when it succeeded.
std::optional<std::string> ExitFailure(int status) {
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) {
            return std::nullopt;
        }
        return "xdg-open exited with status " + std::to_string(WEXITSTATUS(status)) +
               " (no browser or mail program to open it with?)";
    }
    if (WIFSIGNALED(status)) {
        return "xdg-open was stopped by signal " + std::to_string(WTERMSIG(status));
    }
    return std::nullopt;
}

}  // namespace

SdlUrlOpener::~SdlUrlOpener() {
    // Whatever has finished is collected; an opener still running is left to finish on its own
    // (it is adopted and reaped by the system once this process ends).
    TakeLateFailures();
}

std::optional<std::filesystem::path> SdlUrlOpener::FindOnPath(const std::string& program,
                                                              const std::string& path) {
    std::istringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

common::Status SdlUrlOpener::Open(const std::string& address) {
#if defined(__linux__) && !defined(__ANDROID__)
    if (address.empty() || address.front() == '-') {
        return common::Error{"not an address: \"" + address + "\""};  // never an option of xdg-open
    }
    const char* path = std::getenv("PATH");
    const std::optional<std::filesystem::path> opener = FindOnPath("xdg-open", path != nullptr ? path : "");
    if (!opener) {
        return common::Error{"no program to open it with (xdg-open is not installed)"};
    }
    // Its output goes to standard error: standard output carries nothing but the app's own.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    std::string program = opener->string();
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The app ignores SIGPIPE; the opener and the browser it starts get the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return common::Error{"could not start xdg-open: " + std::string(std::strerror(spawned))};
    }
    running_.push_back({pid, address});
    return common::Status::Ok();
#else
    if (SDL_OpenURL(address.c_str()) != 0) {
        return common::Error{std::string("could not open ") + address + ": " + SDL_GetError()};
    }
    return common::Status::Ok();
#endif
}

std::vector<LateOpenFailure> SdlUrlOpener::TakeLateFailures() {
    std::vector<LateOpenFailure> failures;
    std::erase_if(running_, [&](const Running& running) {
        int status = 0;
        const pid_t done = ::waitpid(running.pid, &status, WNOHANG);
        if (done == 0) {
            return false;  // still running
        }
        if (done < 0) {
            return errno != EINTR;  // not our child any more: nothing to learn
        }
        if (std::optional<std::string> reason = ExitFailure(status)) {
            failures.push_back({running.address, std::move(*reason)});
        }
        return true;
    });
    return failures;
}

}  // namespace platform
