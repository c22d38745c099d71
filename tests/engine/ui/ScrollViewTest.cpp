/*
 * Drives a scroll view with drags, the wheel and direct positioning, and checks where its content
 * ends up. The offset is 0 at the top and grows as the content moves up, while the normalized
 * position runs the other way, from 1 at the top to 0 at the bottom. Gestures are given in canvas
 * units, turned into pixels and fed to the scene's input; the frames run after each move let the
 * view act on them. The same scene also shows that content outside the mask is neither tapped nor
 * drawn.
 */
#include "engine/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/backend/HeadlessBackend.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/SceneRenderer.h"
#include "engine/ui/UiFixture.h"

namespace engine {
namespace {

// A 600-unit viewport at canvas y 400..1000 over a 3000-unit content with a button at its top.
class ScrollViewTest : public UiTest {
protected:
    static constexpr float kView = 600;
    // With the 600-unit view this leaves 3000 - 600 = 2400 units to scroll, the offset that the
    // tests expect at the far end.
    static constexpr float kContent = 3000;

    void SetUp() override {
        UiTest::SetUp();
        GameObject& viewport = Box("Viewport", 0, 400, 1080, kView);
        viewport.AddComponent<Image>(Color::Hex(0x101010));
        viewport.AddComponent<RectMask>();
        scroll_ = &viewport.AddComponent<ScrollView>();
        GameObject& content = scene_.CreateObject("Content", viewport);
        RectTransform& rect = content.GetTransform();
        // Both anchors lie on the viewport's top edge and the pivot is at the content's top, so
        // the content hangs from that edge. The anchors span the full width, which is why the size
        // below has 0 for x, while its height is taken as given.
        rect.SetAnchors({0, 1}, {1, 1});
        rect.SetPivot({0.5f, 1});
        rect.SetSizeDelta({0, kContent});
        scroll_->SetContent(&rect);
        GameObject& row = scene_.CreateObject("Row", content);
        row.GetTransform().SetAnchors({0, 1}, {1, 1});
        row.GetTransform().SetPivot({0.5f, 1});
        row.GetTransform().SetSizeDelta({0, 200});
        row.AddComponent<Image>(colors::White);
        // The row fills canvas y 800 to 1000 while the view is at the top, which is where the tap
        // test aims.
        row.AddComponent<Button>().onClick.AddListener([this] { ++clicks_; });
        Frames();
    }
    // Drags by `units` canvas units upwards (scrolling down) from the middle of the viewport.
    void DragUp(float units, int steps = 10) { Drag(Pixel(540, 700), Pixel(540, 700 + units), steps); }

    ScrollView* scroll_ = nullptr;
    int clicks_ = 0;
};

TEST_F(ScrollViewTest, StartsAtTheTop) {
    EXPECT_FLOAT_EQ(scroll_->ScrollOffset(), 0);
    EXPECT_FLOAT_EQ(scroll_->NormalizedPosition(), 1);
}

TEST_F(ScrollViewTest, DraggingMovesTheContentWithThePointerAndDoesNotClick) {
    PointerTo(Pixel(540, 700));
    scene_.GetInput().PressPointer();
    Frames();
    for (int i = 1; i <= 10; ++i) {
        PointerTo(Pixel(540, 700 + 20.0f * static_cast<float>(i)));
        Frames();
    }
    // The drag starts once the pointer has left the threshold, at the first 20-unit step.
    EXPECT_NEAR(scroll_->ScrollOffset(), 180, 0.01);
    EXPECT_TRUE(scroll_->IsDragging());
    scene_.GetInput().ReleasePointer();
    Frames();
    EXPECT_FALSE(scroll_->IsDragging());
    EXPECT_EQ(clicks_, 0);
}

TEST_F(ScrollViewTest, AReleasedDragFlingsOnAndSlowsToAStop) {
    // 100 units a frame, still moving at the moment of release, so there is speed left for a
    // fling.
    DragUp(400, 4);
    float atRelease = scroll_->ScrollOffset();
    EXPECT_GT(scroll_->Velocity(), 0);
    Frames(30);
    float later = scroll_->ScrollOffset();
    EXPECT_GT(later, atRelease + 50);
    Frames(600);
    // The speed has to reach exactly zero, not just become small; otherwise the content would keep
    // creeping and the comparison of settled offsets would fail.
    EXPECT_EQ(scroll_->Velocity(), 0);
    float settled = scroll_->ScrollOffset();
    Frames(10);
    EXPECT_EQ(scroll_->ScrollOffset(), settled);
    EXPECT_LE(settled, kContent - kView);
}

TEST_F(ScrollViewTest, PullingPastTheTopStretchesAndSpringsBack) {
    PointerTo(Pixel(540, 700));
    scene_.GetInput().PressPointer();
    Frames();
    for (int i = 1; i <= 10; ++i) {
        PointerTo(Pixel(540, 700 - 30.0f * static_cast<float>(i)));
        Frames();
    }
    float stretched = scroll_->ScrollOffset();
    EXPECT_LT(stretched, 0);
    EXPECT_GT(stretched, -280);  // less than the pointer moved
    scene_.GetInput().ReleasePointer();
    Frames(60);
    EXPECT_NEAR(scroll_->ScrollOffset(), 0, 0.01);
}

// Letting go past the top reports the stretch as shown; a release within the content or at the
// far end reports nothing.
TEST_F(ScrollViewTest, ReleasingPastTheTopReportsHowFarItWasPulled) {
    std::vector<float> reported;
    scroll_->onReleasedPastTop.AddListener([&reported](float distance) { reported.push_back(distance); });

    PointerTo(Pixel(540, 700));
    scene_.GetInput().PressPointer();
    Frames();
    for (int i = 1; i <= 6; ++i) {
        PointerTo(Pixel(540, 700 - 40.0f * static_cast<float>(i)));
        Frames();
    }
    // Read before the release, because the spring starts to pull the content back afterwards. The
    // offset is negative past the top, so the sign is turned to match the reported distance.
    const float shown = -scroll_->ScrollOffset();
    scene_.GetInput().ReleasePointer();
    Frames();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_GT(shown, 0);
    EXPECT_NEAR(reported[0], shown, 0.01);

    // Lets the spring finish, so that the next drag starts from the top and ends inside the
    // content.
    Frames(60);
    DragUp(300, 3);  // well inside the content
    Frames(60);
    scroll_->SetNormalizedPosition(0);
    DragUp(300, 3);  // past the far end
    Frames(120);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(ScrollViewTest, ClampedStopsAtTheEnds) {
    ScrollSettings settings;
    settings.movement = ScrollMovement::Clamped;
    scroll_->SetSettings(settings);
    // Moving the pointer to a lower y pulls the content down, past its top. When clamped it must
    // not give way at all, hence the exact 0.
    Drag(Pixel(540, 700), Pixel(540, 400), 10);
    EXPECT_EQ(scroll_->ScrollOffset(), 0);
    scroll_->SetNormalizedPosition(0);
    DragUp(300, 3);
    Frames(120);
    EXPECT_NEAR(scroll_->ScrollOffset(), kContent - kView, 0.01);
}

TEST_F(ScrollViewTest, WheelScrollsByStepsWithinTheEnds) {
    PointerTo(Pixel(540, 700));
    scene_.GetInput().Scroll(-2);
    Frames();
    EXPECT_FLOAT_EQ(scroll_->ScrollOffset(), 2 * scroll_->Settings().wheelStep);
    // Ten steps up after two down would end eight steps above the top; the wheel stops at the end
    // without stretching.
    scene_.GetInput().Scroll(10);
    Frames();
    EXPECT_FLOAT_EQ(scroll_->ScrollOffset(), 0);
}

TEST_F(ScrollViewTest, NormalizedPositionMapsTheScrollRange) {
    scroll_->SetNormalizedPosition(0);
    EXPECT_NEAR(scroll_->ScrollOffset(), kContent - kView, 0.01);
    scroll_->SetNormalizedPosition(0.5f);
    EXPECT_NEAR(scroll_->ScrollOffset(), (kContent - kView) / 2, 0.01);
    EXPECT_NEAR(scroll_->NormalizedPosition(), 0.5f, 1e-4);
}

TEST_F(ScrollViewTest, RowsScrolledOutOfTheViewportCannotBeTapped) {
    PixelPoint row = Pixel(540, 900);
    Tap(row);
    EXPECT_EQ(clicks_, 1);
    // The content moves up by 1200 units and takes the row from y 800..1000 to 2000..2200, so the
    // same pixel no longer meets the button.
    scroll_->SetNormalizedPosition(0.5f);
    Frames();
    Tap(row);
    EXPECT_EQ(clicks_, 1);
    // The row now sits far above the viewport, where nothing may be tapped through the mask.
    EXPECT_EQ(PointerDispatcher::TargetAt(scene_, Pixel(540, 1100)).hit, nullptr);
}

TEST_F(ScrollViewTest, RowsOutOfViewAreNeitherDrawnNorWalkedInto) {
    GameObject& content = *scene_.Find("Canvas/Viewport/Content");
    for (int i = 1; i < 20; ++i) {
        GameObject& row = scene_.CreateObject("Row", content);
        row.GetTransform().SetAnchors({0, 1}, {1, 1});
        row.GetTransform().SetPivot({0.5f, 1});
        row.GetTransform().SetSizeDelta({0, 150});
        // Row i starts 150 * i units below the content's top. Row 3 covers 450 to 600 and is the
        // last in view; row 4 starts at 600, exactly on the lower edge, and touching the edge does
        // not count as being visible.
        row.GetTransform().SetAnchoredPosition({0, -150.0f * static_cast<float>(i)});
        row.AddComponent<Image>(colors::White);
        AddLabel(Fill("Text", row), "Row " + std::to_string(i));
    }
    Frames();
    auto backend = HeadlessBackend::Create({{540, 960}, "test"});
    ASSERT_TRUE(backend.ok());
    RenderStats stats = RenderScene(scene_, (*backend)->BeginDraw(), colors::Black);
    // In the 600-unit view: the viewport, the button row and rows 1..3 with their labels.
    EXPECT_EQ(stats.drawn, 1 + 1 + 3 * 2);
    // Rows 4..19 are culled without their labels being visited.
    EXPECT_EQ(stats.culled, 16);
    EXPECT_EQ(stats.objects, 3 + 1 + 3 * 2 + 16);  // canvas, viewport, content; rows
}

TEST_F(ScrollViewTest, AShortContentStaysAtTheTop) {
    // Content shorter than the view would give a scroll range of 300 - 600 = -300. It is treated
    // as having nowhere to scroll: after a drag it returns to offset 0, and its position reads 1.
    scroll_->Content()->SetSizeDelta({0, 300});
    Frames();
    DragUp(200, 10);
    Frames(120);
    EXPECT_NEAR(scroll_->ScrollOffset(), 0, 0.01);
    EXPECT_EQ(scroll_->NormalizedPosition(), 1);
}

}  // namespace
}  // namespace engine
