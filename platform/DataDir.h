#pragma once
// The folder for the app's persistent private data (the save file): KEYFINCH_DATA_DIR when set,
// else $XDG_DATA_HOME/keyfinch (an absolute XDG_DATA_HOME only, as the XDG rules say), else
// ~/.local/share/keyfinch. Read at start on the main thread.
#include <filesystem>

#include "common/Result.h"

namespace platform {

// Where the folder is; an error when neither variable nor HOME gives an absolute place.
common::Result<std::filesystem::path> ResolveDataDir();

// The resolved folder, created if missing: every folder this makes gets mode 0700. An existing
// folder is left as it is. An error when it cannot be made or is not a folder.
common::Result<std::filesystem::path> PrepareDataDir();

}  // namespace platform
