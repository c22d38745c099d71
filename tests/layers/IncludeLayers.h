#pragma once
// The tree's layers and the edges between them, as one table, and the checks of the tree against it:
// every include of every source file, and every link between the project's CMake libraries. A layer
// is a folder; a file (or a library) belongs to the deepest layer whose folder holds it.
#include <filesystem>
#include <functional>
#include <map>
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

// The path from the source root that `included` names, written in `file` as `#include "..."`
// (quoted) or `#include <...>`: a neighbour, a path from `file`'s folder (`../model/Log.h`) or one
// from the root. `exists` says whether a root-relative path is a file of the tree. Nullopt for a
// library's header.
std::optional<std::string> ResolveInclude(const std::string& file, const std::string& included, bool quoted,
                                          const std::function<bool(const std::string&)>& exists);

// Every include of every .h and .cpp file under the layers' folders of `root`, in both forms.
std::vector<Violation> CheckTree(const std::filesystem::path& root);

// A link from one of the project's libraries to another, as CMake is told it.
struct Link {
    std::string cmakeFile;  // relative to the source root
    std::string from;       // target names
    std::string to;
};

// The links between the project's own libraries in the CMakeLists.txt of the layers' folders,
// with the layer each library is built from. `layerOf` maps a target to its layer.
struct LinkGraph {
    std::vector<Link> links;
    std::map<std::string, std::string> layerOf;
};
LinkGraph ReadLinks(const std::filesystem::path& root);

// Every link of `graph` that the table does not allow, with the reason in `reason`.
std::vector<Violation> CheckLinks(const LinkGraph& graph);

}  // namespace layers
