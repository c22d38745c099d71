#pragma once
// The tree's layers and the includes each may make, as one table, and the check of every source
// file against it. A layer is a folder; a file belongs to the deepest layer whose folder holds it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace layers {

struct Violation {
    std::string file;  // relative to the source root
    int line = 0;
    std::string included;
    std::string reason;
};

// The layer of `path` (relative, with '/'), or nullopt for files outside every layer.
std::optional<std::string> LayerOf(const std::string& path);

// Why `file` may not include `included` (both relative to the source root), or nullopt when the
// include is allowed. `included` is as written in the directive: a path from the root, or a name
// next to `file`.
std::optional<std::string> Refusal(const std::string& file, const std::string& included);

// Every quoted include of every .h and .cpp file under the layers' folders of `root`.
std::vector<Violation> CheckTree(const std::filesystem::path& root);

}  // namespace layers
