/*
 * Checks the layer rules in two ways: once against the real source tree, and once against a list
 * of made-up and real pairs with known answers. The first test fails when a source file breaks the
 * table, the second when the table or the matching in Refusal changes its meaning. A deliberate
 * change to the layers may therefore need new cases here.
 */
#include "IncludeLayers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace layers {
namespace {

TEST(IncludeLayersTest, EveryIncludeOfTheTreeFollowsTheLayers) {
    const std::vector<Violation> found = CheckTree(KEYFINCH_SOURCE_DIR);
    // The violations are gathered into one message, so a single run shows each offending file and
    // line.
    std::ostringstream report;
    for (const Violation& v : found) {
        report << v.file << ":" << v.line << ": includes \"" << v.included << "\": " << v.reason << "\n";
    }
    EXPECT_TRUE(found.empty()) << report.str();
}

// One question to Refusal and its expected answer. The paths are never opened, so they need not
// exist.
struct IncludeCase {
    const char* file;
    const char* included;
    bool allowed;
};

// The table itself: what each layer may reach, and the controller's header.
TEST(IncludeLayersTest, TheTableAllowsOnlyDownwardIncludes) {
    // Several pairs come in both directions or from both sides of a rule: AppManager.h is refused
    // to CodeListView.cpp and allowed to KeyfinchScene.cpp, though both are in app/screen. A bare
    // `SavedData.h` tests the neighbour rule, and `nlohmann/json.hpp` a path that belongs to no
    // layer.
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
        // Refusal returns a reason or nothing, so having no value means that the include is
        // allowed.
        EXPECT_EQ(!Refusal(c.file, c.included).has_value(), c.allowed)
            << c.file << " includes " << c.included;
    }
}

}  // namespace
}  // namespace layers
