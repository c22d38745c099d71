#pragma once
// Where a program finds its read-only assets (fonts, settings, images). A folder named on the
// command line wins; else the installed layout beside the executable (PREFIX/bin/keyfinch reads
// PREFIX/share/keyfinch), so a moved install still works; else the folder the build tree was
// configured with. Read once at start; any thread.
#include <filesystem>
#include <optional>

namespace platform {

struct AssetDirCandidates {
    std::optional<std::filesystem::path> chosen;  // e.g. --assets DIR
    std::filesystem::path executableDir;          // folder of the running executable
    std::filesystem::path installedRelative;      // from the executable's folder, e.g. ../share/keyfinch
    std::filesystem::path buildTree;              // the source tree's assets
};

// The first candidate that holds `marker` (the chosen folder is taken as it is); the build tree's
// folder when none does.
std::filesystem::path FindAssetDir(const AssetDirCandidates& candidates,
                                   const std::filesystem::path& marker = "settings.json");

// The folder of the running executable (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path ExecutableDir();

}  // namespace platform
