#include "SdlUrlOpener.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace platform {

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
    const char* path = std::getenv("PATH");
    if (!FindOnPath("xdg-open", path != nullptr ? path : "")) {
        return common::Error{"no program to open it with (xdg-open is not installed)"};
    }
#endif
    if (SDL_OpenURL(address.c_str()) != 0) {
        return common::Error{std::string("could not open ") + address + ": " + SDL_GetError()};
    }
    return common::Status::Ok();
}

}  // namespace platform
