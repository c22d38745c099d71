// The code list at rest in a window's frame loop: with nothing but the countdowns changing, a frame
// is presented when a countdown second passes and none in between, counted on the back end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/screen/AppFixture.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "app/ui/ScreenColor.h"
#include "platform/ads/TestModeAds.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

class ScreenRestTest : public AppFixture {};

TEST_F(ScreenRestTest, ACountdownSecondPresentsOneFrameAndNothingElseDoes) {
    WriteConsentedSave();
    ServeCodes(
        R"({"shiftCodes":[)"
        R"({"id":1,"code":"LIVE1-AAAAA-BBBBB-CCCCC-DDDDD","reward":"Reward 1","platform":"Universal",)"
        R"("game":"Borderlands 3","discovery":"30/05/2022 10:00:00","expiry":"10/06/2022 00:00:00"},)"
        R"({"id":2,"code":"LIVE2-AAAAA-BBBBB-CCCCC-DDDDD","reward":"Reward 2","platform":"Universal",)"
        R"("game":"Borderlands 3","discovery":"31/05/2022 10:00:00","expiry":"12/06/2022 06:30:00"}]})");
    Launch();
    ASSERT_TRUE(FramesUntil([this] {
        return app->GetScene().FindComponents<ShiftCodePanelSetter>().size() == 2 &&
               !Controller().Screen().loadingPanel->ActiveSelf() && app->Ads().Banner().has_value();
    }));
    Settle();
    ASSERT_TRUE(Dialogs().empty());

    engine::FrameLoopSettings settings;
    settings.background = ToEngineColor(options.environment.settings.appManager.themeDark);
    settings.draw = engine::DrawPolicy::WhenChanged;
    engine::FrameLoop window(*backend, app->GetScene(), clock, settings);
    const common::DateTime start = now;
    std::vector<int> presented;
    for (int frame = 1; frame <= 181; ++frame) {
        now =
            start + std::chrono::duration_cast<common::TimeSpan>(std::chrono::duration<double>(frame / 60.0));
        const int before = backend->PresentCount();
        window.RunFrame();
        if (backend->PresentCount() > before) {
            presented.push_back(frame);
        }
    }
    // Frame N runs at N/60 s. The first picture, then each time the countdowns move on: they
    // show whole seconds left, which change just after each whole second.
    EXPECT_EQ(presented, (std::vector<int>{1, 61, 121, 181}));
    // Nothing moves between the seconds, so the window may sleep.
    EXPECT_GT(window.RestSeconds(), 0);
}

}  // namespace
}  // namespace kftest
