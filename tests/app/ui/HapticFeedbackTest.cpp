// The touch of the controls on the real screen: the feedback on a button hears the press beside
// the button's own handler, so a tap still does what the button does, and the feedback itself
// asks nothing of the device (the recording Android bridge sees no call from the taps).
#include <gmock/gmock.h>

#include "app/screen/AppFixture.h"
#include "app/ui/HapticFeedback.h"
#include "platform/RecordingAndroidBridge.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

class HapticFeedbackTest : public AppFixture {
protected:
    HapticFeedbackTest() { options.androidBridge = &bridge; }
    platform::RecordingAndroidBridge bridge;
};

TEST_F(HapticFeedbackTest, AButtonWithFeedbackStillTakesItsTapAndTheFeedbackDoesNothing) {
    Launch();
    Settle();
    engine::Button* accept = FindButton("Accept");
    ASSERT_NE(accept, nullptr);
    EXPECT_NE(accept->GetGameObject().GetComponent<HapticFeedback>(), nullptr);
    const engine::PixelRect rect = engine::PlacementOf(accept->GetGameObject()).rect;
    const std::vector<std::string> before = DialogTitles();
    const std::vector<std::string> callsBefore = bridge.Calls();

    TapAt({rect.x - 4, rect.y + rect.h / 2});
    Settle();
    EXPECT_EQ(DialogTitles(), before);

    TapAt({rect.x + rect.w / 2, rect.y + rect.h / 2});
    Settle();
    EXPECT_THAT(DialogTitles(), ::testing::Contains("Welcome!"));
    EXPECT_EQ(bridge.Calls(), callsBefore);
}

}  // namespace
}  // namespace kftest
