/*
 * Chooses the folder for the program's data from environment variables and creates it when needed.
 * ResolveDataDir only works out a path, which may not exist yet; PrepareDataDir starts from that
 * path, makes it absolute and creates what is missing.
 */
#include "DataDir.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace platform {
namespace {

std::filesystem::path Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::filesystem::path{} : std::filesystem::path{value};
}

}  // namespace

common::Result<std::filesystem::path> ResolveDataDir() {
    if (auto overridden = Variable("KEYFINCH_DATA_DIR"); !overridden.empty()) {
        return overridden;
    }
    // A relative or unset value is passed over without an error, whereas the override above may be
    // relative.
    if (const auto xdg = Variable("XDG_DATA_HOME"); xdg.is_absolute()) {
        return xdg / "keyfinch";
    }
    if (const auto home = Variable("HOME"); home.is_absolute()) {
        return home / ".local" / "share" / "keyfinch";
    }
    return common::Error{"no data folder: set KEYFINCH_DATA_DIR, XDG_DATA_HOME or HOME"};
}

common::Result<std::filesystem::path> PrepareDataDir() {
    auto resolved = ResolveDataDir();
    if (!resolved) {
        return resolved;
    }
    std::error_code error;
    // Normalising first resolves "..", so a/../b does not create a along the way.
    const std::filesystem::path dir = std::filesystem::absolute(*resolved, error).lexically_normal();
    if (error) {
        return common::Error{
            fmt::format("cannot locate data folder {}: {}", resolved->string(), error.message())};
    }
    // Create missing folders from the top down so each one gets 0700 (before the umask).
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        // Folders already there, starting with the root, report EEXIST and keep their permissions.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return common::Error{
                fmt::format("cannot create data folder {}: {}", partial.string(), std::strerror(errno))};
        }
    }
    // EEXIST is also what mkdir reports for a plain file, so the final path is checked here.
    if (!std::filesystem::is_directory(dir, error)) {
        return common::Error{fmt::format("data folder {} is not a folder", dir.string())};
    }
    return dir;
}

}  // namespace platform
