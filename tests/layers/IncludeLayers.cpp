/*
 * Judges a source tree against a fixed table of which layer may use which, by reading its files as
 * text. CheckTree turns each include into a path from the root with ResolveInclude, and
 * RefusalOfTarget compares the layers of the two files. ReadLinks gathers targets and links from
 * the CMake files into a LinkGraph, which CheckLinks judges afterwards. Both ways end in MayUse,
 * so includes and links obey the same table.
 */
#include "IncludeLayers.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace layers {
namespace {

// The list is not transitive: a layer reaches only what it names itself. `app/ui` therefore names
// `common` although `app/model`, which it also names, does so too.
struct Layer {
    const char* folder;
    std::vector<const char*> mayInclude;  // besides itself
};

// Downwards only: a layer names the layers below it that it uses.
const std::array<Layer, 12> kLayers{{
    {"common", {}},
    {"engine", {"common"}},
    {"platform", {"common"}},
    {"server", {"common"}},
    {"app/model", {"platform", "common"}},
    {"app/service", {"app/model", "engine", "platform", "common"}},
    {"app/ui", {"app/model", "engine", "platform", "common"}},
    {"app/ads", {"app/ui", "app/model", "engine", "platform", "common"}},
    {"app/alerts", {"app/ui", "app/model", "engine", "platform", "common"}},
    {"app/dialogs", {"app/ads", "app/ui", "app/model", "engine", "platform", "common"}},
    {"app/screen",
     {"app/dialogs", "app/alerts", "app/ui", "app/service", "app/ads", "app/model", "engine", "platform",
      "common"}},
    {"app",  // the program's entry point beside the layers
     {"app/screen", "app/dialogs", "app/alerts", "app/ui", "app/service", "app/ads", "app/model", "engine",
      "platform", "common"}},
}};

// Headers that only some files of their own layer may include.
struct Private {
    const char* header;
    std::vector<const char*> includers;
};

const std::array<Private, 2> kPrivate{{
    // The owner of the controller's parts: the parts reach each other through the small
    // interfaces the scene builder hands them; only the builder wires the owner.
    {"app/screen/AppManager.h",
     {"app/screen/AppManager.cpp", "app/screen/ControllerWiring.h", "app/screen/KeyfinchScene.cpp"}},
    {"app/screen/ControllerWiring.h", {"app/screen/ControllerWiring.cpp", "app/screen/KeyfinchScene.cpp"}},
}};

// The character after the folder has to be a slash, so `app/uikit/A.h` is not within `app/ui`. The
// length test comes first and keeps that index inside the string; it also means that a folder is
// not within itself.
bool Within(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Empty for a path without a folder; `app/ui/Label.h` gives `app/ui`.
std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether layer `from` may use layer `to`: itself, or a layer below it in the table.
bool MayUse(const std::string& from, const std::string& to) {
    if (from == to) {
        return true;
    }
    const auto layer =
        std::find_if(kLayers.begin(), kLayers.end(), [&](const Layer& l) { return from == l.folder; });
    // A layer missing from the table may use nothing but itself, and as no list names it, no other
    // layer may use it. A new folder under app/ is therefore refused in both directions until it
    // gets an entry.
    return layer != kLayers.end() && std::any_of(layer->mayInclude.begin(), layer->mayInclude.end(),
                                                 [&](const char* allowed) { return to == allowed; });
}

// Only these folders are scanned, for includes and for CMake files alike. A new layer outside them
// needs an entry here as well as in kLayers.
constexpr std::array kTopFolders{"common", "engine", "platform", "server", "app"};

// Every file under the layers' folders of `root` whose name passes `wanted`.
std::set<std::filesystem::path> FilesOfTheLayers(
    const std::filesystem::path& root, const std::function<bool(const std::filesystem::path&)>& wanted) {
    // A set, because directory iteration has no fixed order: sorted paths give the violations the
    // same order on each run.
    std::set<std::filesystem::path> files;
    for (const char* top : kTopFolders) {
        const std::filesystem::path dir = root / top;
        // The iterator throws for a missing folder. Skipping it lets a small tree hold just some
        // of the layers.
        if (!std::filesystem::exists(dir)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file() && wanted(entry.path())) {
                files.insert(entry.path());
            }
        }
    }
    return files;
}

}  // namespace

// The longest matching folder wins, whatever the order of the table: `app/ui/Label.cpp` lies
// within both `app` and `app/ui` and belongs to `app/ui`.
std::optional<std::string> LayerOf(const std::string& path) {
    std::optional<std::string> best;
    for (const Layer& layer : kLayers) {
        const std::string folder = layer.folder;
        if (Within(path, folder) && (!best || folder.size() > best->size())) {
            best = folder;
        }
    }
    // Folders of app/ that are not listed (app/ads) are layers of their own below the screen.
    if (best == "app") {
        // Drops the four characters of `app/`. `app/main.cpp` leaves `main.cpp`, which has no
        // slash, and stays in `app`; `app/extra/A.h` leaves `extra/A.h` and becomes the layer
        // `app/extra`.
        const std::string rest = path.substr(4);
        if (const auto slash = rest.find('/'); slash != std::string::npos) {
            return "app/" + rest.substr(0, slash);
        }
    }
    return best;
}

namespace {

// Why a file of layer `from` may not include the tree's file `target`, or nullopt.
std::optional<std::string> RefusalOfTarget(const std::string& file, const std::string& target) {
    const std::optional<std::string> from = LayerOf(file);
    const std::optional<std::string> to = LayerOf(target);
    // The table has no say over a file outside the layers, such as a library's header, so the
    // include is allowed.
    if (!from || !to) {
        return std::nullopt;
    }
    // Has to come before MayUse, which allows any include within one layer:
    // `app/screen/CodeListView.cpp` may not include `app/screen/AppManager.h` although both are in
    // `app/screen`.
    for (const Private& entry : kPrivate) {
        if (target == entry.header && std::none_of(entry.includers.begin(), entry.includers.end(),
                                                   [&](const char* includer) { return file == includer; })) {
            return std::string(entry.header) + " is included only by the scene builder";
        }
    }
    if (MayUse(*from, *to)) {
        return std::nullopt;
    }
    return "layer " + *from + " may not include layer " + *to;
}

}  // namespace

std::optional<std::string> ResolveInclude(const std::string& file, const std::string& included, bool quoted,
                                          const std::function<bool(const std::string&)>& exists) {
    const std::filesystem::path folder = Directory(file);
    // Works on the text alone, without the disk: `../../app/model/Log.h` written in `engine/core`
    // becomes `app/model/Log.h`. The slashes stay forward ones, as the table needs them.
    const auto fromFolder = [&] { return (folder / included).lexically_normal().generic_string(); };
    // The angle form is looked up from the root only. If the tree has no such file, it is taken
    // for a library's header.
    if (!quoted) {
        return exists(included) ? std::optional<std::string>(included) : std::nullopt;
    }
    // The path says where it starts, so it is resolved without asking `exists`, and an include of
    // a missing file is still judged by its layer.
    if (included.rfind("./", 0) == 0 || included.rfind("../", 0) == 0) {
        return fromFolder();
    }
    // A name without a folder, or one found beside the file, is the file's neighbour.
    if (included.find('/') == std::string::npos || exists(fromFolder())) {
        return fromFolder();
    }
    // Returned even when the tree has no such file: `nlohmann/json.hpp` passes through here and is
    // let go later because it has no layer.
    return included;
}

std::optional<std::string> Refusal(const std::string& file, const std::string& included) {
    // `exists` answers no to everything, so no tree is needed on disk: a bare name is a neighbour
    // and a path with a folder starts at the root.
    const auto target = ResolveInclude(file, included, true, [](const std::string&) { return false; });
    return target ? RefusalOfTarget(file, *target) : std::nullopt;
}

std::vector<Violation> CheckTree(const std::filesystem::path& root) {
    // The first group holds the opening quote or bracket, the second the path. The line has to
    // begin with the directive, so one behind `//` is not counted.
    static const std::regex kInclude(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    const auto exists = [&](const std::string& relative) {
        return std::filesystem::is_regular_file(root / relative);
    };
    std::vector<Violation> found;
    const auto sources = FilesOfTheLayers(root, [](const std::filesystem::path& path) {
        return path.extension() == ".h" || path.extension() == ".cpp";
    });
    for (const auto& path : sources) {
        // Relative and with forward slashes, the form in which the table and kPrivate write their
        // paths.
        const std::string relative = std::filesystem::relative(path, root).generic_string();
        std::ifstream in(path);
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            std::smatch match;
            if (!std::regex_search(text, match, kInclude)) {
                continue;
            }
            const std::string included = match[2].str();
            const auto target = ResolveInclude(relative, included, match[1].str() == "\"", exists);
            if (!target) {
                continue;
            }
            if (auto reason = RefusalOfTarget(relative, *target)) {
                found.push_back({relative, line, included, std::move(*reason)});
            }
        }
    }
    return found;
}

namespace {

// The commands of a CMake file as (name, arguments), comments left out. The project's CMake files
// call no command with parentheses inside its arguments, which keeps this reading simple.
std::vector<std::pair<std::string, std::vector<std::string>>> CMakeCommands(const std::string& text) {
    // Comments go first, or a parenthesis or a word in one would be read as part of a command. The
    // argument pattern below also spans line breaks, so a command may run over several lines.
    static const std::regex kComment(R"(#[^\n]*)");
    static const std::regex kCommand(R"(([A-Za-z_][A-Za-z0-9_]*)\s*\(([^()]*)\))");
    // Needs a name of its own: the matches of the loop point into this string.
    const std::string code = std::regex_replace(text, kComment, "");
    std::vector<std::pair<std::string, std::vector<std::string>>> commands;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), kCommand); it != std::sregex_iterator();
         ++it) {
        std::istringstream words((*it)[2].str());
        std::vector<std::string> arguments;
        for (std::string word; words >> word;) {
            arguments.push_back(word);
        }
        commands.emplace_back((*it)[1].str(), std::move(arguments));
    }
    return commands;
}

}  // namespace

LinkGraph ReadLinks(const std::filesystem::path& root) {
    LinkGraph graph;
    const auto cmakeFiles = FilesOfTheLayers(
        root, [](const std::filesystem::path& path) { return path.filename() == "CMakeLists.txt"; });
    for (const auto& path : cmakeFiles) {
        const std::string relative = std::filesystem::relative(path, root).generic_string();
        const std::string folder = Directory(relative);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        for (const auto& [command, arguments] : CMakeCommands(text.str())) {
            // A command may have empty parentheses, and arguments[0] would then be out of range.
            if (arguments.empty()) {
                continue;
            }
            const std::string& target = arguments[0];
            if (command == "add_library" || command == "add_executable") {
                // LayerOf expects a file within a folder, so the folder gets a file name: `engine`
                // alone would match no layer.
                graph.layerOf[target] = LayerOf(folder + "/CMakeLists.txt").value_or(folder);
            } else if (command == "keyfinch_app_layer" && arguments.size() >= 2) {
                // The app's helper: keyfinch_app_layer(TARGET FOLDER LINKED...)
                graph.layerOf[target] = folder + "/" + arguments[1];
                // In app/CMakeLists.txt, `keyfinch_app_layer(app_ui ui app_service eng)` puts
                // app_ui in the layer `app/ui` and records links to app_service and eng.
                for (std::size_t i = 2; i < arguments.size(); ++i) {
                    graph.links.push_back({relative, target, arguments[i]});
                }
            } else if (command == "target_link_libraries") {
                for (std::size_t i = 1; i < arguments.size(); ++i) {
                    const std::string& item = arguments[i];
                    // The scope words are not targets. A private link counts like a public one.
                    if (item != "PUBLIC" && item != "PRIVATE" && item != "INTERFACE") {
                        graph.links.push_back({relative, target, item});
                    }
                }
            }
        }
    }
    return graph;
}

// Runs on the finished graph, because a link may name a target that is defined in a CMake file
// read later.
std::vector<Violation> CheckLinks(const LinkGraph& graph) {
    std::vector<Violation> found;
    for (const Link& link : graph.links) {
        const auto from = graph.layerOf.find(link.from);
        const auto to = graph.layerOf.find(link.to);
        if (from == graph.layerOf.end() || to == graph.layerOf.end()) {
            continue;  // a library from outside the tree
        }
        if (!MayUse(from->second, to->second)) {
            // A Link keeps no line number, so the line is 0, and `included` holds the name of the
            // linked target.
            found.push_back(
                {link.cmakeFile, 0, link.to,
                 link.from + " (" + from->second + ") may not link " + link.to + " (" + to->second + ")"});
        }
    }
    return found;
}

}  // namespace layers
