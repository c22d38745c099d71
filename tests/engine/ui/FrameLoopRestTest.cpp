// The window's frame loop at rest: a frame is presented only when the screen would look different,
// with the same pixels as drawing every frame; and between frames it may sleep for as long as the
// scene's tasks, tweens and moving widgets allow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/backend/FrameLoop.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Awaitables.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/UiFixture.h"

namespace engine {
namespace {

// Counts the seconds on a label, as a countdown does.
Task CountSeconds(Label* label) {
    // The loop has no end of its own, so the label must stay alive for as long as the task may be
    // resumed.
    for (int second = 1;; ++second) {
        co_await WaitSeconds(1);
        label->SetText(std::to_string(second));
    }
}

class FrameLoopRestTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        panel_ = &Box("Panel", 100, 800, 880, 400);
        panel_->AddComponent<Image>(Color::Hex(0x334455), 30);
        label_ = &AddLabel(Box("Seconds", *panel_, 40, 40, 800, 200), "0", 80);
        auto backend = HeadlessBackend::Create({{540, 960}, "test"});
        // A backend that failed to start has no value to take, so the test stops here with its
        // error.
        ASSERT_TRUE(backend.ok()) << backend.error();
        backend_ = std::move(backend).value();
        FrameLoopSettings settings{colors::Black, DrawPolicy::WhenChanged};
        // With this off, a scene with nothing to do reports an endless rest, which the rest cases
        // below rely on.
        settings.wakeEachSecond = false;
        loop_ = std::make_unique<FrameLoop>(*backend_, scene_, clock_, settings);
    }
    // Runs one frame; true when it presented.
    bool Frame() {
        // RunFrame does not say whether it presented, so the backend's count before and after
        // tells.
        const int before = backend_->PresentCount();
        loop_->RunFrame();
        return backend_->PresentCount() > before;
    }
    std::vector<std::uint8_t> Pixels() const {
        SDL_Surface* s = backend_->Surface();
        const auto* bytes = static_cast<const std::uint8_t*>(s->pixels);
        // Copies whole rows, any padding at their ends included, so the result is pitch times
        // height bytes. Being a copy, it keeps its contents when the surface is drawn again.
        return {bytes, bytes + static_cast<std::size_t>(s->pitch) * static_cast<std::size_t>(s->h)};
    }

    GameObject* panel_ = nullptr;
    Label* label_ = nullptr;
    std::unique_ptr<HeadlessBackend> backend_;
    // Declared after the backend so that it is destroyed first, since members go in reverse order
    // and the loop works on that backend.
    std::unique_ptr<FrameLoop> loop_;
};

TEST_F(FrameLoopRestTest, PresentsTheFrameOfEachNewSecondAndNoneBetween) {
    // The task starts before the first frame, so its first second runs from time 0 and ends at
    // frame 60.
    scene_.GetTasks().Start(CountSeconds(label_));
    std::vector<int> presented;
    for (int frame = 1; frame <= 180; ++frame) {
        if (Frame()) {
            presented.push_back(frame);
        }
    }
    // Frame N runs at N/60 s: the first picture, then each whole second.
    EXPECT_EQ(presented, (std::vector<int>{1, 60, 120, 180}));
    EXPECT_EQ(label_->Text(), "3");
}

TEST_F(FrameLoopRestTest, PresentsExactlyWhenTheDrawingChanges) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool presents;
    };
    GameObject& hidden = Box("Hidden", 0, 0, 100, 100);
    hidden.AddComponent<Image>(colors::White);
    hidden.SetActive(false);
    // The cases run in this order on one scene and build on each other. "The same text again"
    // needs the "0" from SetUp still on the label, and hiding the object needs the case before it
    // to have shown it.
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"the same text again", [&] { label_->SetText("0"); }, false},
        {"a new text", [&] { label_->SetText("1"); }, true},
        {"a text colour", [&] { label_->SetColor(Color::Hex(0xFF8800)); }, true},
        {"a panel colour", [&] { panel_->GetComponent<Image>()->SetColor(Color::Hex(0x445566)); }, true},
        {"a move by one unit",
         [&] {
             panel_->GetTransform().SetAnchoredPosition({101, 800});
         },
         true},
        {"a scale",
         [&] {
             panel_->GetTransform().SetLocalScale({0.5f, 0.5f, 1});
         },
         true},
        {"an object shown", [&] { hidden.SetActive(true); }, true},
        {"an object hidden", [&] { hidden.SetActive(false); }, true},
        {"a transparent object shown",
         [&] {
             GameObject& clear = Box("Clear", 0, 0, 100, 100);
             // An alpha of 0 leaves nothing to see, so adding the object changes the scene but not
             // the picture and must not present.
             clear.AddComponent<Image>(Color::Hex(0xFFFFFF, 0));
         },
         false},
    };
    ASSERT_TRUE(Frame());  // the first picture
    ASSERT_FALSE(Frame());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(Frame(), c.presents);
        // A change is presented once: the next frame, with nothing new, must stay quiet.
        EXPECT_FALSE(Frame());
    }
    // What is shown is what drawing the scene afresh gives.
    const std::vector<std::uint8_t> shown = Pixels();
    // Draws without waiting for a change. The pixels were copied beforehand, so this compares the
    // picture reached by skipping frames with a complete fresh one.
    loop_->Draw();
    EXPECT_TRUE(Pixels() == shown);
}

TEST_F(FrameLoopRestTest, RestLastsUntilTheNextTimedWaitOrNotAtAllWhileSomethingMoves) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void()> setUp;
        double rest;
    };
    // The inner lambda is the coroutine and takes the wait as a parameter, which is kept in the
    // coroutine's own frame. A captured wait would live in the lambda object, which is gone once
    // this call returns, while the task is still to be resumed.
    auto waitThen = [](auto wait) { return [](auto w) -> Task { co_await w; }(wait); };
    GameObject& field = Box("Field", 100, 100, 800, 120);
    field.AddComponent<Image>(colors::White);
    auto& input = field.AddComponent<InputField>();
    input.SetTextComponent(&AddLabel(Fill("Text", field), ""));

    // Rest is given in real seconds, and 0 means the next frame is needed at once. The case that
    // destroys the panel must come after the tween that moves it, because the panel is gone by the
    // next case.
    const std::vector<Case> cases = {
        {"nothing to do", [] {}, kNever},
        {"a scaled wait", [&] { scene_.GetTasks().Start(waitThen(WaitSeconds(2.5))); }, 2.5},
        {"the earliest of two waits",
         [&] {
             scene_.GetTasks().Start(waitThen(WaitSeconds(3)));
             scene_.GetTasks().Start(waitThen(WaitRealSeconds(0.75)));
         },
         0.75},
        {"a scaled wait at half speed",
         [&] {
             // One scaled second at half speed takes 1 / 0.5 = 2 real seconds.
             scene_.GetClock().SetTimeScale(0.5);
             scene_.GetTasks().Start(waitThen(WaitSeconds(1)));
         },
         2.0},
        {"a scaled wait while paused",
         [&] {
             // At speed 0 scaled time stands still, so the wait never falls due and gives no
             // reason to wake.
             scene_.GetClock().SetTimeScale(0);
             scene_.GetTasks().Start(waitThen(WaitSeconds(1)));
         },
         kNever},
        {"a task waiting a frame", [&] { scene_.GetTasks().Start(waitThen(NextFrame{})); }, 0},
        {"a task polling a condition",
         [&] { scene_.GetTasks().Start(waitThen(WaitUntil([] { return false; }))); }, 0},
        {"a tween", [&] { scene_.GetTweens().MoveLocalY(*panel_, 50, 1); }, 0},
        {"a destroy asked for", [&] { scene_.Destroy(*panel_); }, 0},
        {"a blinking caret", [&] { input.Focus(); }, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind; an old task or tween would shorten the rest
        // measured now, and an old time scale would stretch it.
        scene_.GetTasks().CancelAll();
        scene_.GetTweens().Clear();
        scene_.GetClock().SetTimeScale(1);
        // Start each case on a whole second of real time, where the caret's half period begins.
        const double intoSecond =
            scene_.GetClock().UnscaledTime() - std::floor(scene_.GetClock().UnscaledTime());
        // From 5.3 s this runs a frame of 0.7 s and lands on 6. If the time is already whole, give
        // or take rounding, it runs a full second, so a frame always passes between cases.
        runner_.RunFrame(intoSecond > 1e-6 ? 1 - intoSecond : 1);
        c.setUp();
        if (std::strcmp(c.name, "a blinking caret") == 0) {
            runner_.RunFrame(0);  // the field learns it has the focus
        }
        if (c.rest == kNever) {
            // Infinity needs its own exact check, because the difference of two infinities is not
            // a number and fits no tolerance.
            EXPECT_EQ(loop_->RestSeconds(), kNever);
        } else {
            EXPECT_NEAR(loop_->RestSeconds(), c.rest, 1e-6);
        }
    }
}

TEST_F(FrameLoopRestTest, AGlidingListNeedsFramesUntilItStops) {
    GameObject& viewport = Box("Viewport", 0, 0, 1080, 600);
    viewport.AddComponent<RectMask>();
    auto& scroll = viewport.AddComponent<ScrollView>();
    GameObject& content = scene_.CreateObject("Content", viewport);
    // Both anchors lie on the top edge, so the width follows the viewport and the 4000 is the full
    // height. In a viewport of 600 that leaves plenty to scroll.
    content.GetTransform().SetAnchors({0, 1}, {1, 1});
    content.GetTransform().SetPivot({0.5f, 1});
    content.GetTransform().SetSizeDelta({0, 4000});
    scroll.SetContent(&content.GetTransform());
    Frames();
    // A list at rest asks for no frame, so the 0 found after the flick comes from the movement and
    // not from the list being there.
    EXPECT_GT(loop_->RestSeconds(), 0);
    Drag(Pixel(540, 200), Pixel(540, 500), 3);  // a quick flick
    ASSERT_GT(scroll.Velocity(), 0);
    EXPECT_EQ(loop_->RestSeconds(), 0);
    int frames = 0;
    // The limit keeps a list that never settles from hanging the test; the check after the loop
    // then fails instead.
    while (scroll.Velocity() != 0 && frames < 2000) {
        Frames();
        ++frames;
    }
    ASSERT_EQ(scroll.Velocity(), 0);
    // One more frame runs after the speed reaches 0, and only then is the loop expected to rest
    // again.
    Frames();
    EXPECT_GT(loop_->RestSeconds(), 0);
}

}  // namespace
}  // namespace engine
