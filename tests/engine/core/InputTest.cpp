/*
 * Checks what a component sees of pointer, key, wheel and text input. Each test step feeds events
 * into the scene's Input, runs one frame and reads the copies a probe component made in its
 * Update. The copies are needed because one-frame events are over by the time the test looks.
 */
#include "engine/core/Input.h"

#include <gtest/gtest.h>

#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"

namespace engine {
namespace {

// Copies what it sees of the input during its Update.
class InputProbe : public Component {
public:
    // Overwritten in each Update, so after RunFrame these hold what that one frame showed.
    bool wentDown = false, wentUp = false, held = false, back = false;
    Vec2 delta{};
    float wheel = 0;
    std::string text;

protected:
    void Update() override {
        const Input& input = Service<Input>();
        wentDown = input.PointerWentDown();
        wentUp = input.PointerWentUp();
        held = input.PointerHeld();
        back = input.BackWentDown();
        delta = input.PointerDelta();
        wheel = input.WheelDelta();
        text = Service<Input>().TakeText();
    }
};

TEST(InputTest, EventsLastOneFrameAndStatesPersist) {
    Scene scene;
    ManualClock time;
    Runner runner(scene, time);
    InputProbe& probe = scene.CreateObject("Probe").AddComponent<InputProbe>();
    Input& input = scene.GetInput();

    input.MovePointer({100, 100});
    input.PressPointer();
    input.PressKey(Key::Back);
    input.TypeText("ab");
    input.TypeText("c");
    input.Scroll(2);
    runner.RunFrame();
    EXPECT_TRUE(probe.wentDown);
    EXPECT_TRUE(probe.held);
    EXPECT_TRUE(probe.back);
    EXPECT_EQ(probe.text, "abc");
    EXPECT_EQ(probe.wheel, 2);
    EXPECT_EQ(probe.delta, (Vec2{0, 0})) << "the first position is no movement";

    // Only the change since the last frame counts: 130 - 100 gives a delta of 30 upwards in y,
    // while x stays 0.
    input.MovePointer({100, 130});
    runner.RunFrame();
    EXPECT_FALSE(probe.wentDown);
    EXPECT_TRUE(probe.held);
    EXPECT_FALSE(probe.back);
    EXPECT_EQ(probe.text, "");
    EXPECT_EQ(probe.wheel, 0);
    EXPECT_EQ(probe.delta, (Vec2{0, 30}));

    input.ReleasePointer();
    runner.RunFrame();
    EXPECT_TRUE(probe.wentUp);
    EXPECT_FALSE(probe.held);
    EXPECT_EQ(probe.delta, (Vec2{0, 0}));
    // The press position outlives the release and stays where the press happened, not at the later
    // (100, 130).
    EXPECT_EQ(input.PointerPressPosition(), (Vec2{100, 100}));

    // A tap between two frames shows both edges in one frame.
    input.PressPointer();
    // No frame runs between press and release, so the pointer is already up when the probe looks.
    input.ReleasePointer();
    runner.RunFrame();
    EXPECT_TRUE(probe.wentDown);
    EXPECT_TRUE(probe.wentUp);
    EXPECT_FALSE(probe.held);
}

}  // namespace
}  // namespace engine
