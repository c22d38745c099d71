/*
 * Runs tweens on scene objects frame by frame and compares the scale or position they write with
 * the share of the duration that has passed. A tween is set up by chaining the id, ease and
 * completion action onto the call that creates it, and from then on each frame of the Runner moves
 * it. Ids and handles are the two ways used here to ask about a tween or cancel it. Completion
 * actions capture the test's locals by reference, so those locals must live while frames are still
 * being run.
 */
#include "engine/core/TweenManager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"

namespace engine {
namespace {

class TweenManagerTest : public ::testing::Test {
protected:
    // From a scale of 0 towards 1, a linear tween's ScaleX equals the share of the duration that
    // has passed, so the expected values can be read as progress.
    TweenManagerTest() : panel(scene.CreateObject("Panel")) { panel.GetTransform().SetLocalScale({0, 0, 0}); }

    TweenManager& Tweens() { return scene.GetTweens(); }
    float ScaleX() const { return panel.GetTransform().LocalScale().x; }

    ManualClock time{0.1};
    Scene scene;
    Runner runner{scene, time};
    // Bound in the constructor to an object owned by the scene, so the scene has to be declared
    // before it.
    GameObject& panel;
};

TEST_F(TweenManagerTest, AnIdRunsUntilTheDurationEndsThenTheActionRunsOnce) {
    int completed = 0;
    // At 0.1 s a frame the 0.5 s take five frames of 0.2 each: 0.2 after the first, 0.8 after
    // four, and the target in the fifth.
    Tweens()
        .ScaleTo(panel, Vec3::One(), 0.5)
        .SetId("codeDialogShowTween")
        .SetEase(Ease::Linear)
        .OnComplete([&] {
            ++completed;
            EXPECT_FALSE(Tweens().IsTweening("codeDialogShowTween")) << "no longer running in its action";
        });
    EXPECT_TRUE(Tweens().IsTweening("codeDialogShowTween"));
    EXPECT_FALSE(Tweens().IsTweening("codeDialogHideTween"));
    runner.RunFrame();
    EXPECT_NEAR(ScaleX(), 0.2F, 1e-5);
    runner.RunFrames(3);
    EXPECT_NEAR(ScaleX(), 0.8F, 1e-5);
    EXPECT_TRUE(Tweens().IsTweening("codeDialogShowTween"));
    EXPECT_EQ(completed, 0);
    runner.RunFrame();
    EXPECT_EQ(panel.GetTransform().LocalScale(), Vec3::One()) << "ends exactly on the target";
    EXPECT_FALSE(Tweens().IsTweening("codeDialogShowTween"));
    // Runs on past the end to show that the action is not repeated.
    runner.RunFrames(3);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenManagerTest, TheDefaultEaseIsOutQuad) {
    // Sets no ease on purpose. Half way, out-quad gives 1 - (1 - 0.5)^2 = 0.75, where a linear
    // tween would stand at 0.5.
    Tweens().ScaleTo(panel, Vec3::One(), 1.0);
    runner.RunFrames(5);
    EXPECT_NEAR(ScaleX(), 0.75F, 1e-4);  // out-quad at half time
}

TEST_F(TweenManagerTest, EasesStartAtZeroAndEndAtOne) {
    struct Case {
        Ease ease;
        float atHalf;
    };
    // The values follow from the curves at 0.5, for example 0.5^3 = 0.125 for InCubic. OutBack is
    // above 1 there because it overshoots before it settles: with the usual constant 1.70158 it
    // gives 1 - 2.70158 * 0.125 + 1.70158 * 0.25 = 1.0876975.
    const Case cases[] = {{Ease::Linear, 0.5F},     {Ease::InQuad, 0.25F},      {Ease::OutQuad, 0.75F},
                          {Ease::InOutQuad, 0.5F},  {Ease::InCubic, 0.125F},    {Ease::OutCubic, 0.875F},
                          {Ease::InOutCubic, 0.5F}, {Ease::OutBack, 1.0876975F}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ApplyEase(c.ease, 0), 0) << static_cast<int>(c.ease);
        EXPECT_FLOAT_EQ(ApplyEase(c.ease, 1), 1) << static_cast<int>(c.ease);
        EXPECT_NEAR(ApplyEase(c.ease, 0.5F), c.atHalf, 1e-5) << static_cast<int>(c.ease);
    }
}

TEST_F(TweenManagerTest, CancelStopsWhereItIsOrCompletes) {
    int completed = 0;
    Tweens().ScaleTo(panel, Vec3::One(), 1.0).SetId("a").SetEase(Ease::Linear).OnComplete([&] {
        ++completed;
    });
    runner.RunFrames(3);
    // Without a mode the tween just stops: the scale stays at the 0.3 reached after three of ten
    // frames, and the action is not run.
    Tweens().Cancel("a");
    EXPECT_FALSE(Tweens().IsTweening("a"));
    EXPECT_NEAR(ScaleX(), 0.3F, 1e-5);
    runner.RunFrames(10);
    EXPECT_NEAR(ScaleX(), 0.3F, 1e-5);
    EXPECT_EQ(completed, 0);

    Tweens().ScaleTo(panel, {0, 0, 0}, 1.0).SetId("b").OnComplete([&] { ++completed; });
    runner.RunFrame();
    // Complete mode jumps to the target and runs the action at once, without a further frame. The
    // count goes from 0 to 1 because the first tween's action never ran.
    Tweens().Cancel("b", CancelMode::Complete);
    EXPECT_EQ(panel.GetTransform().LocalScale(), (Vec3{0, 0, 0}));
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenManagerTest, TweensOfADestroyedObjectEndSilently) {
    int completed = 0;
    Tweens().ScaleTo(panel, Vec3::One(), 1.0).SetId("gone").OnComplete([&] { ++completed; });
    TweenHandle handle = Tweens().PunchScale(panel, {0.2F, 0.2F, 0}, 1.0);
    runner.RunFrame();
    scene.Destroy(panel);
    runner.RunFrame();
    EXPECT_FALSE(Tweens().IsTweening("gone"));
    EXPECT_FALSE(handle.Running());
    EXPECT_EQ(Tweens().RunningCount(), 0U);
    // Two seconds, twice the duration of either tween, so an action that was merely delayed would
    // have run by now.
    runner.RunFrames(20);
    EXPECT_EQ(completed, 0);
    handle.SetId("late").Cancel(CancelMode::Complete);  // a stale handle does nothing
}

TEST_F(TweenManagerTest, PunchSwingsAndReturnsToRest) {
    panel.GetTransform().SetLocalScale(Vec3::One());
    struct Case {
        float elasticity;
        bool goesBelowRest;
    };
    for (Case c : {Case{1.0F, true}, Case{0.0F, false}}) {
        Tweens().PunchScale(panel, {0.5F, 0.5F, 0}, 1.0, 4, c.elasticity).SetId("punch");
        float highest = 1;
        float lowest = 1;
        while (Tweens().IsTweening("punch")) {
            // Steps of 0.01 s sample the swing about a hundred times; with the clock's 0.1 s the
            // peaks could fall between two frames.
            runner.RunFrame(0.01);
            highest = std::max(highest, ScaleX());
            lowest = std::min(lowest, ScaleX());
        }
        EXPECT_GT(highest, 1.3F) << c.elasticity;
        // Compares two bools, so one line demands a dip below rest with elasticity 1 and forbids
        // it with 0.
        EXPECT_EQ(lowest < 0.99F, c.goesBelowRest) << c.elasticity;
        // The exact return to rest also gives the next case the same starting scale.
        EXPECT_EQ(panel.GetTransform().LocalScale(), Vec3::One()) << c.elasticity;
    }
}

TEST_F(TweenManagerTest, MovesChangeOnlyTheirCoordinates) {
    RectTransform& rect = panel.GetTransform();
    rect.SetLocalPosition({30, 500, 0});
    Tweens().MoveLocalY(panel, 0, 0.2);
    runner.RunFrame();
    // Writes back the y the tween has just set, so only x changes. The final x of 40 then shows
    // that the tween does not restore the 30 it began with.
    rect.SetLocalPosition({40, rect.LocalPosition().y, 0});  // someone else moves x meanwhile
    runner.RunFrame();
    EXPECT_EQ(rect.LocalPosition(), (Vec3{40, 0, 0}));

    Tweens().MoveAnchoredTo(panel, {100, 200}, 0.2);
    // Ends in the first of the two frames below, so the second also checks that the object stays
    // on its target.
    Tweens().MoveLocalTo(scene.CreateObject("Other"), {1, 2, 3}, 0.1);
    runner.RunFrames(2);
    EXPECT_EQ(rect.AnchoredPosition(), (Vec2{100, 200}));
    EXPECT_EQ(scene.Find("Other")->GetTransform().LocalPosition(), (Vec3{1, 2, 3}));
}

TEST_F(TweenManagerTest, ATweenMadeDuringAFrameMovesFromTheNextAndScaledTimeDrivesIt) {
    // A completion action that starts the next tween with another id, as show/hide pairs do.
    std::vector<std::string> log;
    Tweens().ScaleTo(panel, Vec3::One(), 0.1).SetId("show").OnComplete([&] {
        log.push_back("shown");
        // This action runs after the outer one has returned. What it captures by reference belongs
        // to the test, not to the outer action, so it is still alive then.
        Tweens().ScaleTo(panel, {0, 0, 0}, 0.2).SetId("hide").SetEase(Ease::Linear).OnComplete([&] {
            log.push_back("hidden");
        });
    });
    runner.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"shown"}));
    EXPECT_EQ(ScaleX(), 1.0F) << "the new tween did not move in the frame it was made";
    scene.GetClock().SetTimeScale(0);
    // Five frames would be 0.5 s, more than the whole 0.2 s of the hide tween, if time were not
    // stopped.
    runner.RunFrames(5);
    EXPECT_EQ(ScaleX(), 1.0F) << "paused with the time scale";
    scene.GetClock().SetTimeScale(1);
    // One frame is half of the 0.2 s, so the scale falls from 1 to 0.5.
    runner.RunFrame();
    EXPECT_NEAR(ScaleX(), 0.5F, 1e-5);
    runner.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"shown", "hidden"}));
}

TEST_F(TweenManagerTest, SharedIdsGroupTweensAcrossObjects) {
    GameObject& other = scene.CreateObject("Other");
    Tweens().ScaleTo(panel, Vec3::One(), 0.2).SetId("TitleShowAlertTween");
    Tweens().ScaleTo(other, Vec3::One(), 0.4).SetId("TitleShowAlertTween");
    // After 0.2 s the first tween has ended and the second is half way, so the shared id has to
    // answer for whichever of its tweens is left.
    runner.RunFrames(2);
    EXPECT_TRUE(Tweens().IsTweening("TitleShowAlertTween")) << "the second still runs";
    EXPECT_TRUE(Tweens().IsTweening(other));
    EXPECT_FALSE(Tweens().IsTweening(panel));
    EXPECT_FALSE(Tweens().IsTweening("")) << "the empty text is no id";
    runner.RunFrames(2);
    EXPECT_FALSE(Tweens().IsTweening("TitleShowAlertTween"));
}

}  // namespace
}  // namespace engine
