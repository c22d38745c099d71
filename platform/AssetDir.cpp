/*
 * Picks the asset folder by looking for a marker file in the installed layout, for which
 * ExecutableDir can supply the starting point. Only that candidate is probed; the chosen folder
 * and the build tree come back unchecked.
 */
#include "platform/AssetDir.h"

#include <system_error>

namespace platform {

std::filesystem::path FindAssetDir(const AssetDirCandidates& candidates,
                                   const std::filesystem::path& marker) {
    if (candidates.chosen) {
        return *candidates.chosen;
    }
    if (!candidates.executableDir.empty() && !candidates.installedRelative.empty()) {
        const std::filesystem::path installed =
            (candidates.executableDir / candidates.installedRelative).lexically_normal();
        std::error_code error;
        // With the error argument a failed lookup counts as no marker instead of throwing.
        if (std::filesystem::is_regular_file(installed / marker, error)) {
            return installed;
        }
    }
    return candidates.buildTree;
}

std::filesystem::path ExecutableDir() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : self.parent_path();
}

}  // namespace platform
