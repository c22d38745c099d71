/*
 * Decides whether one file may include another from their paths alone, and applies that rule to a
 * whole source tree. CheckTree reads the quoted includes of each source file and passes them to
 * Refusal, which maps both ends to layers with LayerOf and looks the pair up in kLayers. kPrivate
 * adds a stricter rule for single headers. The tables are constant, so the functions keep no state
 * between calls. Paths must be relative to the source root and use '/', as the comparisons are
 * made on plain strings.
 */
#include "IncludeLayers.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <set>

namespace layers {
namespace {

// One row of the table. The list is not followed further: a layer reached through another one has
// to be named here as well.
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
    // Compared as a full path from the source root, as are the includers, so moving or renaming
    // one of these files means changing its entry.
    const char* header;
    std::vector<const char*> includers;
};

const std::array<Private, 1> kPrivate{{
    // The controller is reached through the interfaces it implements; only the scene builder
    // wires it.
    {"app/screen/AppManager.h",
     {"app/screen/AppManager.cpp", "app/screen/AppManagerAlerts.cpp", "app/screen/KeyfinchScene.cpp"}},
}};

// True for a path below the folder at any depth. The check for '/' keeps `app/models/A.h` out of
// `app/model`, and the size check comes first so that path[folder.size()] is within the string.
bool Within(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// The longest matching folder wins, whatever the order of the table: `app/ui/SlideMenu.cpp` lies
// within both `app` and `app/ui` and gets `app/ui`.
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
        // Drops the four characters of `app/`. `app/extra/A.h` leaves `extra/A.h` and becomes
        // layer `app/extra`, while `app/main.cpp` leaves no slash and stays in `app`.
        const std::string rest = path.substr(4);
        if (const auto slash = rest.find('/'); slash != std::string::npos) {
            return "app/" + rest.substr(0, slash);
        }
    }
    return best;
}

std::optional<std::string> Refusal(const std::string& file, const std::string& included) {
    const std::optional<std::string> from = LayerOf(file);
    if (!from) {
        return std::nullopt;
    }
    // A name without a folder is the file's neighbour.
    const std::string target =
        included.find('/') == std::string::npos ? Directory(file) + "/" + included : included;
    const std::optional<std::string> to = LayerOf(target);
    if (!to) {
        return std::nullopt;  // a library's header
    }
    // Has to come before the same-layer shortcut: app/screen/CodeListView.cpp shares its layer
    // with AppManager.h and would otherwise be let through.
    for (const Private& entry : kPrivate) {
        if (target == entry.header && std::none_of(entry.includers.begin(), entry.includers.end(),
                                                   [&](const char* includer) { return file == includer; })) {
            return std::string(entry.header) + " is included only by the scene builder";
        }
    }
    if (*to == *from) {
        return std::nullopt;
    }
    // An unlisted folder of app/ has no row, so the search ends at end() and its includes of other
    // layers are refused until it is added to the table.
    const auto layer =
        std::find_if(kLayers.begin(), kLayers.end(), [&](const Layer& l) { return *from == l.folder; });
    if (layer != kLayers.end() && std::any_of(layer->mayInclude.begin(), layer->mayInclude.end(),
                                              [&](const char* allowed) { return *to == allowed; })) {
        return std::nullopt;
    }
    return "layer " + *from + " may not include layer " + *to;
}

std::vector<Violation> CheckTree(const std::filesystem::path& root) {
    // Quoted includes only; those in angle brackets are not checked. Nothing but blanks may stand
    // before the '#', so an include after `//` is skipped.
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Violation> found;
    // A sorted set, because directory iteration has no fixed order and the report should be the
    // same on each run.
    std::set<std::filesystem::path> files;
    for (const char* top : {"common", "engine", "platform", "server", "app"}) {
        const std::filesystem::path dir = root / top;
        // recursive_directory_iterator throws on a folder that does not exist, so a tree without
        // one of the layers is still checked.
        if (!std::filesystem::exists(dir)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            const auto extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) {
                files.insert(entry.path());
            }
        }
    }
    for (const auto& path : files) {
        // generic_string gives '/' on each platform, which LayerOf relies on.
        const std::string relative = std::filesystem::relative(path, root).generic_string();
        std::ifstream in(path);
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            std::smatch match;
            if (std::regex_search(text, match, kInclude)) {
                if (auto reason = Refusal(relative, match[1].str())) {
                    found.push_back({relative, line, match[1].str(), std::move(*reason)});
                }
            }
        }
    }
    return found;
}

}  // namespace layers
