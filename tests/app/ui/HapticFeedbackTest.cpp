// The touch of the controls on the real screen, felt through a recording Android bridge: a tap on
// a button both does what the button does and buzzes once; a tap beside it does neither.
#include <gmock/gmock.h>

#include <algorithm>

#include "app/screen/AppFixture.h"
#include "platform/RecordingAndroidBridge.h"

namespace kf::test {
namespace {

class HapticFeedbackTest : public AppFixture {
protected:
    HapticFeedbackTest() { options.androidBridge = &bridge; }
    long Vibrations() const { return std::count(bridge.Calls().begin(), bridge.Calls().end(), "vibrate 20"); }
    platform::RecordingAndroidBridge bridge;
};

TEST_F(HapticFeedbackTest, ATapOnAButtonClicksAndVibratesATapBesideItDoesNeither) {
    Launch();
    Settle();
    engine::Button* accept = FindButton("Accept");
    ASSERT_NE(accept, nullptr);
    const engine::PixelRect rect = engine::PlacementOf(accept->GetGameObject()).rect;
    const std::vector<std::string> before = DialogTitles();

    TapAt({rect.x - 4, rect.y + rect.h / 2});
    TapAt({rect.x + rect.w / 2, rect.y + rect.h + 4});
    Settle();
    EXPECT_EQ(Vibrations(), 0);
    EXPECT_EQ(DialogTitles(), before);

    TapAt({rect.x + rect.w / 2, rect.y + rect.h / 2});
    EXPECT_EQ(Vibrations(), 1);
    Settle();
    EXPECT_THAT(DialogTitles(), ::testing::Contains("Welcome!"));
}

}  // namespace
}  // namespace kf::test
