/*
 * Drives a real button through simulated pointer input and checks when it clicks, how it tints and
 * who else hears the gesture. The fixture places one captioned button and counts its clicks; the
 * tests move, press and release the pointer, then run frames, because input takes effect when a
 * frame runs. Further tests put objects over, under and inside the button, change its listeners
 * during a click, and try a toggle in the same scene.
 */
#include "engine/ui/Button.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/ui/Image.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiFixture.h"

namespace engine {
namespace {

class ButtonTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The button spans x 100 to 500 and y 100 to 300. Centre() and the near misses at x 99 and
        // y 301 depend on these numbers, so they have to change together.
        GameObject& object = Box("OK", 100, 100, 400, 200);
        object.AddComponent<Image>(Color::Hex(0x3366CC));
        button_ = &object.AddComponent<Button>();
        button_->onClick.AddListener([this] { ++clicks_; });
        AddLabel(Fill("Text", object), "OK");
    }
    PixelPoint Centre() const { return Pixel(300, 200); }

    Button* button_ = nullptr;
    int clicks_ = 0;
};

TEST_F(ButtonTest, ATapClicksOnce) {
    Tap(Centre());
    EXPECT_EQ(clicks_, 1);
    // Frames without new input must not repeat the click.
    Frames(3);
    EXPECT_EQ(clicks_, 1);
}

TEST_F(ButtonTest, ATapWithinOneFrameClicks) {
    PointerTo(Centre());
    // Press and release both arrive before any frame runs. If only the pointer's state at the
    // frame were looked at, it would seem never to have been pressed and the tap would be lost.
    scene_.GetInput().PressPointer();
    scene_.GetInput().ReleasePointer();
    Frames();
    EXPECT_EQ(clicks_, 1);
}

TEST_F(ButtonTest, ReleasingElsewhereDoesNotClick) {
    PointerTo(Centre());
    scene_.GetInput().PressPointer();
    // A frame between press and release lets the button take the press first, so the test shows
    // that it is the place of the release that prevents the click.
    Frames();
    EXPECT_TRUE(button_->IsPressed());
    PointerTo(Pixel(900, 1500));
    scene_.GetInput().ReleasePointer();
    Frames();
    EXPECT_EQ(clicks_, 0);
    // The pressed state has to end even though no click follows, or the button would go on looking
    // held down.
    EXPECT_FALSE(button_->IsPressed());
}

TEST_F(ButtonTest, TappingBesideItDoesNothing) {
    Tap(Pixel(99, 200));
    Tap(Pixel(300, 301));
    EXPECT_EQ(clicks_, 0);
}

TEST_F(ButtonTest, NotInteractableIgnoresTapsAndLooksDisabled) {
    button_->SetInteractable(false);
    Tap(Centre());
    EXPECT_EQ(clicks_, 0);
    EXPECT_EQ(button_->TargetGraphic()->Tint(), button_->Colors().disabled);
    button_->SetInteractable(true);
    Tap(Centre());
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(button_->TargetGraphic()->Tint(), button_->Colors().highlighted);  // the pointer rests on it
    // Once the pointer has left, a frame must run before the tint returns to normal.
    PointerTo(Pixel(900, 1500));
    Frames();
    EXPECT_EQ(button_->TargetGraphic()->Tint(), button_->Colors().normal);
}

TEST_F(ButtonTest, PressedTintsItsGraphicUntilReleased) {
    PointerTo(Centre());
    scene_.GetInput().PressPointer();
    Frames();
    EXPECT_EQ(button_->TargetGraphic()->Tint(), button_->Colors().pressed);
    scene_.GetInput().ReleasePointer();
    Frames();
    // The pointer still rests on the button after the release, so the test asks only that the
    // pressed tint is gone, not that the normal one is back.
    EXPECT_NE(button_->TargetGraphic()->Tint(), button_->Colors().pressed);
}

// Hears what the pointer does to the control it sits on, as feedback beside a button would.
struct Heard final : Component, PointerListener {
    // One letter is added per event, so the string checks order as well as number: a full tap
    // reads "duc", with the click after the release.
    std::string events;
    void OnPointerDown(const PointerEvent&) override { events += "d"; }
    void OnPointerUp(const PointerEvent&) override { events += "u"; }
    void OnPointerClick(const PointerEvent&) override { events += "c"; }
};

// A press reaches the button and every listener between the object hit and the button; the button
// alone decides whether it is taken, and a listener outside that path hears nothing.
TEST_F(ButtonTest, ListenersOnTheTappedPathHearWhatTheButtonTakes) {
    struct Case {
        const char* name;
        bool interactable;
        // The gesture is stored rather than run at once, because the loop first has to set whether
        // the button is interactable.
        std::function<void()> gesture;
        int clicks;
        const char* heard;  // by the listener on the button and the one on its caption
    };
    const Case cases[] = {
        {"tap", true, [this] { Tap(Centre()); }, 1, "duc"},
        {"tap beside", true, [this] { Tap(Pixel(99, 200)); }, 0, ""},
        {"released elsewhere", true,
         [this] {
             PointerTo(Centre());
             scene_.GetInput().PressPointer();
             Frames();
             PointerTo(Pixel(900, 1500));
             scene_.GetInput().ReleasePointer();
             Frames();
         },
         0, "du"},
        {"not interactable", false, [this] { Tap(Centre()); }, 0, ""},
    };
    Heard& onButton = button_->GetGameObject().AddComponent<Heard>();
    GameObject& caption = button_->GetGameObject().GetChild(0);
    caption.GetComponent<Label>()->SetRaycastTarget(RaycastTarget::Catch);  // the tap hits the caption
    Heard& onCaption = caption.AddComponent<Heard>();
    // The canvas lies above the button in the tree, beyond the path from the object hit to the
    // button, so its listener must stay silent.
    Heard& onCanvas = canvas_->AddComponent<Heard>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one scene, so the counts start afresh each time. The canvas listener is
        // not cleared, since it must stay empty throughout.
        onButton.events.clear();
        onCaption.events.clear();
        clicks_ = 0;
        button_->SetInteractable(c.interactable);
        c.gesture();
        EXPECT_EQ(clicks_, c.clicks);
        EXPECT_EQ(onButton.events, c.heard);
        EXPECT_EQ(onCaption.events, c.heard);
        EXPECT_EQ(onCanvas.events, "");
    }
}

// What lies over the button decides whether a tap reaches i
struct OverlayCase {
    const char* name;
    RaycastTarget raycast;
    bool active;
    float scale;
    // Whether the tap is expected to arrive at the button below.
    bool reaches;
};

class ButtonOverlay : public ButtonTest, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(ButtonOverlay, DecidesWhetherTheTapGetsThrough) {
    const OverlayCase& c = GetParam();
    // The overlay is created after the button and so lies in front of it, covering it completely
    // at full scale.
    GameObject& overlay = Box("Backdrop", 0, 0, 1080, 1920);
    overlay.AddComponent<Image>(Color::Rgb(0, 0, 0, 128)).SetRaycastTarget(c.raycast);
    overlay.GetTransform().SetLocalScale({c.scale, c.scale, 1});
    overlay.SetActive(c.active);
    Tap(Centre());
    EXPECT_EQ(clicks_, c.reaches ? 1 : 0);
}

// Each later case changes one thing from the blocking one: it ignores raycasts, is inactive, or is
// scaled to 0 and so has no area left to hit. Any one of these is enough to let the tap through.
INSTANTIATE_TEST_SUITE_P(Cases, ButtonOverlay,
                         ::testing::Values(OverlayCase{"Blocking", RaycastTarget::Catch, true, 1, false},
                                           OverlayCase{"Decorative", RaycastTarget::Ignore, true, 1, true},
                                           OverlayCase{"Inactive", RaycastTarget::Catch, false, 1, true},
                                           OverlayCase{"ScaledToNothing", RaycastTarget::Catch, true, 0,
                                                       true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ButtonTest, ABlockerBehindTheButtonDoesNotStopIt) {
    GameObject& backdrop = Box("Backdrop", 0, 0, 1080, 1920);
    backdrop.AddComponent<Image>(colors::Black);
    button_->GetGameObject().SetParent(backdrop);  // now drawn after, in front of the backdrop
    Tap(Centre());
    EXPECT_EQ(clicks_, 1);
}

TEST_F(ButtonTest, AnImageInsideTheButtonPassesTheTapToIt) {
    // The icon fills the button and is in front of it, so the tap has to pass from the child to
    // its parent.
    Fill("Icon", button_->GetGameObject()).AddComponent<Image>(colors::White);
    Tap(Centre());
    EXPECT_EQ(clicks_, 1);
}

TEST_F(ButtonTest, ListenersAddedDuringAClickRunFromTheNextOne) {
    int later = 0;
    // Each click adds one more inner listener. The first tap adds one that does not run yet; the
    // second runs it, giving 1, and adds another that waits in turn.
    button_->onClick.AddListener([&] { button_->onClick.AddListener([&] { ++later; }); });
    Tap(Centre());
    EXPECT_EQ(later, 0);
    Tap(Centre());
    EXPECT_EQ(later, 1);
    button_->onClick.RemoveAllListeners();
    Tap(Centre());
    // The third tap comes after all listeners are removed, including the fixture's counter, so the
    // count stays at 2.
    EXPECT_EQ(clicks_, 2);
}

TEST_F(ButtonTest, AButtonDestroyedByItsOwnClickIsForgotten) {
    // The button is destroyed while its own click is still being handled. After that button_ must
    // not be used, so the rest of the test only taps the place and reads the counter.
    button_->onClick.AddListener([this] { scene_.Destroy(button_->GetGameObject()); });
    Tap(Centre());
    EXPECT_EQ(clicks_, 1);
    Frames(2);
    Tap(Centre());
    EXPECT_EQ(clicks_, 1);
}

TEST_F(ButtonTest, ToggleFlipsAndShowsItsGraphic) {
    GameObject& object = Box("Switch", 100, 600, 300, 100);
    object.AddComponent<Image>(colors::White);
    Toggle& toggle = object.AddComponent<Toggle>();
    GameObject& knob = Fill("Knob", object);
    toggle.SetGraphic(&knob);
    std::vector<bool> changes;
    toggle.onValueChanged.AddListener([&](bool on) { changes.push_back(on); });
    // The toggle starts off, and its graphic is already hidden before any tap.
    EXPECT_FALSE(knob.ActiveSelf());
    Tap(Pixel(250, 650));
    EXPECT_TRUE(toggle.IsOn());
    EXPECT_TRUE(knob.ActiveSelf());
    Tap(Pixel(250, 650));
    EXPECT_FALSE(toggle.IsOn());
    // Setting the value this way updates the graphic but calls no listener, so the recorded
    // changes end with the second tap and do not gain another true.
    toggle.SetIsOnWithoutNotify(true);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(knob.ActiveSelf());
}

}  // namespace
}  // namespace engine
