/*
 * Runs the include and link checks on the project's own tree, where they must find nothing, and on
 * small trees written into temporary folders, where the violations are known beforehand. The small
 * trees show that the checks do catch a wrong edge, which gives the empty result on the real tree
 * its meaning. The table is also probed pair by pair through Refusal, which needs no files.
 */
#include "IncludeLayers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/TempFolder.h"

namespace layers {
namespace {

std::string Report(const std::vector<Violation>& found) {
    std::ostringstream report;
    for (const Violation& v : found) {
        report << v.file << ":" << v.line << ": \"" << v.included << "\": " << v.reason << "\n";
    }
    return report.str();
}

// The parent folders are made first, since a stream does not create them. The stream closes within
// the statement, so the text is complete when a check reads it.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(IncludeLayersTest, EveryIncludeOfTheTreeFollowsTheLayers) {
    const std::vector<Violation> found = CheckTree(KEYFINCH_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << Report(found);
}

TEST(IncludeLayersTest, EveryLinkBetweenTheLibrariesFollowsTheLayers) {
    const LinkGraph graph = ReadLinks(KEYFINCH_SOURCE_DIR);
    // The reading found the libraries, so an empty list of violations means something.
    const std::pair<const char*, const char*> known[] = {
        {"keyfinch_common", "common"},       {"keyfinch_engine", "engine"},
        {"keyfinch_platform", "platform"},   {"keyfinch_server_lib", "server"},
        {"keyfinch_app_model", "app/model"}, {"keyfinch_app_dialogs", "app/dialogs"},
        {"keyfinch_app", "app/screen"},      {"keyfinch", "app"},
    };
    for (const auto& [target, layer] : known) {
        // ASSERT, because at() on the next line throws for an unknown target.
        ASSERT_TRUE(graph.layerOf.count(target)) << target << " was not found in the CMake files";
        EXPECT_EQ(graph.layerOf.at(target), layer) << target;
    }
    // Finding the targets does not prove that links were read too; with few or none, CheckLinks
    // would have nothing to refuse.
    EXPECT_GT(graph.links.size(), 20u);
    const std::vector<Violation> found = CheckLinks(graph);
    EXPECT_TRUE(found.empty()) << Report(found);
}

// Includes written from the file's folder or in angle brackets reach the same layers as paths from
// the root: each of these is caught, and a library's header is not.
TEST(IncludeLayersTest, IncludesOfEveryFormAreChecked) {
    kftest::TempFolder root;
    WriteFile(root / "app/model/Log.h", "#pragma once\n");
    // Has to exist on disk: an include in angle brackets counts as the tree's own only when the
    // file is found from the root.
    WriteFile(root / "app/model/Parts.h", "#pragma once\n");
    WriteFile(root / "engine/core/Scene.h", "#pragma once\n");
    // Of the five includes, the first and last stay within engine and `<vector>` names no file of
    // the tree. The other two reach app/model, which engine may not use.
    WriteFile(root / "engine/core/Scene.cpp",
              "#include \"Scene.h\"\n"
              "#include \"../../app/model/Log.h\"\n"
              "#include <app/model/Parts.h>\n"
              "#include <vector>\n"
              "#include <engine/core/Scene.h>\n");
    const std::vector<Violation> found = CheckTree(root.Path());
    std::set<std::string> refused;
    for (const Violation& v : found) {
        EXPECT_EQ(v.file, "engine/core/Scene.cpp");
        refused.insert(v.included);
    }
    // The paths appear as written in the directive, not as resolved, so the first keeps its
    // `../../`.
    EXPECT_EQ(refused, (std::set<std::string>{"../../app/model/Log.h", "app/model/Parts.h"}))
        << Report(found);
}

// A library linked against a layer above it is found, with the CMake file that links it.
TEST(IncludeLayersTest, AnUpwardLinkIsFound) {
    kftest::TempFolder root;
    // eng may link common_lib but not app_ui, which becomes the layer `app/ui`. The trailing
    // comment also checks that such text is not taken for arguments.
    WriteFile(root / "engine/CMakeLists.txt",
              "add_library(eng STATIC a.cpp)  # the engine\n"
              "target_link_libraries(eng PUBLIC common_lib PRIVATE app_ui)\n");
    WriteFile(root / "common/CMakeLists.txt", "add_library(common_lib STATIC b.cpp)\n");
    // app_ui may link eng, but `app/ui` does not list `app/service`, so its link to app_service is
    // the second violation expected below.
    WriteFile(root / "app/CMakeLists.txt",
              "keyfinch_app_layer(app_service service common_lib)\n"
              "keyfinch_app_layer(app_ui ui app_service eng)\n");
    const std::vector<Violation> found = CheckLinks(ReadLinks(root.Path()));
    std::set<std::string> refused;
    for (const Violation& v : found) {
        refused.insert(v.file + " " + v.included);
    }
    EXPECT_EQ(refused,
              (std::set<std::string>{"engine/CMakeLists.txt app_ui", "app/CMakeLists.txt app_service"}))
        << Report(found);
}

// `allowed` is the answer expected from the table; neither path has to exist.
struct IncludeCase {
    const char* file;
    const char* included;
    bool allowed;
};

// The table itself: what each layer may reach, and the controller's header.
TEST(IncludeLayersTest, TheTableAllowsOnlyDownwardIncludes) {
    // Besides pairs of layers, the cases cover a bare name taken as a neighbour (`SavedData.h`), a
    // header private within its own layer (`AppManager.h` from CodeListView.cpp and from
    // KeyfinchScene.cpp) and a library's header, which has no layer.
    const IncludeCase cases[] = {
        {"engine/ui/Label.cpp", "engine/core/Scene.h", true},
        {"engine/ui/Label.cpp", "common/Result.h", true},
        {"engine/ui/Label.cpp", "platform/UrlOpener.h", false},
        {"engine/core/Scene.cpp", "app/model/Log.h", false},
        {"platform/http/HttpClient.cpp", "engine/core/Task.h", false},
        {"platform/ConfigSource.cpp", "app/model/AppConfig.h", false},
        {"common/Result.h", "engine/core/Task.h", false},
        {"server/ApiHandler.cpp", "common/ShiftCodeBody.h", true},
        {"server/ApiHandler.cpp", "app/model/ShiftCode.h", false},
        {"app/model/SavedData.cpp", "engine/core/Task.h", false},
        {"app/model/SavedData.cpp", "SavedData.h", true},
        {"app/service/KeyfinchAPI.cpp", "app/model/Log.h", true},
        {"app/service/KeyfinchAPI.cpp", "app/ui/DisplayAlert.h", false},
        {"app/ui/SlideMenu.cpp", "app/service/KeyfinchAPI.h", false},
        {"app/ui/SlideMenu.cpp", "app/screen/AppManager.h", false},
        {"app/ui/SlideMenu.cpp", "app/dialogs/CodeDialogBox.h", false},
        {"app/dialogs/CodeDialogBox.cpp", "app/ui/ScreenParts.h", true},
        {"app/dialogs/CodeDialogBox.cpp", "app/screen/AppManager.h", false},
        {"app/screen/CodeListView.cpp", "app/screen/AppManager.h", false},
        {"app/screen/KeyfinchScene.cpp", "app/screen/AppManager.h", true},
        {"app/screen/KeyfinchScene.cpp", "app/dialogs/CodeDialogScene.h", true},
        {"app/screen/CodeListHost.h", "app/ads/InterstitialRequests.h", true},
        {"app/main.cpp", "app/screen/KeyfinchApp.h", true},
        {"app/main.cpp", "server/Settings.h", false},
        {"app/main.cpp", "nlohmann/json.hpp", true},
    };
    for (const IncludeCase& c : cases) {
        // Refusal returns a reason only when it refuses, so an empty result means allowed.
        EXPECT_EQ(!Refusal(c.file, c.included).has_value(), c.allowed)
            << c.file << " includes " << c.included;
    }
}

}  // namespace
}  // namespace layers
