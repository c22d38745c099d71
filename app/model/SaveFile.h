#pragma once
// The file side of saving and loading the app state: whole-file read, and a write that replaces
// the file atomically, so a crash at any moment leaves either the old or the new text. Files are
// created readable by their owner only, since they hold session tokens. Main thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace kf {

class SaveFile {
public:
    explicit SaveFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }
    // Where MoveAside puts an unreadable file: the path with ".bad" appended.
    std::filesystem::path BadCopyPath() const;

    bool Exists() const;

    // The whole file; the error names the path and what went wrong.
    common::Result<std::string> Read() const;

    // Writes `text` to a temporary file beside the target (mode 0600), flushes it to disk, renames
    // it over the target and syncs the folder. On failure the old file is left as it was.
    common::Status Write(std::string_view text) const;

    // Renames the file to BadCopyPath(), replacing an older bad copy, so a file that could not be
    // taken in survives the clearing that follows. Succeeds when there is no file.
    common::Status MoveAside() const;

    // Removes the file; succeeds when there is none.
    common::Status Delete() const;

private:
    std::filesystem::path TempPath() const;

    std::filesystem::path path_;
};

}  // namespace kf
