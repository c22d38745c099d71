/*
 * Checks how anchors, pivot, anchored position, size and scale combine into a world rectangle.
 * Tests hang children under a fixed 1000 x 2000 area, set their layout values and compare
 * WorldRect with numbers worked out by hand; no frame is run, so changes must show at once. The y
 * axis points up, so a rectangle's x and y are its lower-left corner.
 */
#include "engine/core/RectTransform.h"

#include <gtest/gtest.h>

#include "engine/core/Scene.h"

namespace engine {
namespace {

// Compares field by field with float tolerance; the label tells which case or step failed.
void ExpectRect(const Rect& got, const Rect& want, const std::string& what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.width, want.width) << what;
    EXPECT_FLOAT_EQ(got.height, want.height) << what;
}

class RectTransformTest : public ::testing::Test {
protected:
    // A 1000 x 2000 area with its lower-left corner at the origin, as a canvas has.
    RectTransformTest() : area(scene.CreateObject("Area")) {
        RectTransform& rect = area.GetTransform();
        rect.SetAnchors({0, 0}, {0, 0});
        rect.SetPivot({0, 0});
        rect.SetSizeDelta({1000, 2000});
    }

    // Must stay declared before area: members are initialised in declaration order, and area
    // refers to an object this scene creates.
    Scene scene;
    GameObject& area;
};

TEST_F(RectTransformTest, AnchoredRectanglesAsATable) {
    struct Case {
        const char* what;
        Vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
        Rect world;
    };
    // Size is the anchor span times the parent's size plus sizeDelta, and the pivot sits at
    // anchoredPosition from the anchor point. For "top row" the width is 1000 + 0 and the height 0
    // + 300; the pivot is at y = 2000 - 10 = 1990, so the bottom edge is 1990 - 300 = 1690. For
    // "stretched with inset" the size is 980 x 1960 around (500, 1000), which puts the corner at
    // (10, 20).
    const Case cases[] = {
        {"centred default",
         {0.5F, 0.5F},
         {0.5F, 0.5F},
         {0.5F, 0.5F},
         {0, 0},
         {100, 100},
         {450, 950, 100, 100}},
        {"stretched", {0, 0}, {1, 1}, {0.5F, 0.5F}, {0, 0}, {0, 0}, {0, 0, 1000, 2000}},
        {"stretched with inset", {0, 0}, {1, 1}, {0.5F, 0.5F}, {0, 0}, {-20, -40}, {10, 20, 980, 1960}},
        {"top row", {0, 1}, {1, 1}, {0.5F, 1}, {0, -10}, {0, 300}, {0, 1690, 1000, 300}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {5, 6}, {50, 60}, {5, 6, 50, 60}},
        {"top-right pivot", {1, 1}, {1, 1}, {1, 1}, {0, 0}, {200, 100}, {800, 1900, 200, 100}},
        {"right half", {0.5F, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {500, 0, 500, 2000}},
    };
    for (const Case& c : cases) {
        GameObject& object = area.CreateChild(c.what);
        RectTransform& rect = object.GetTransform();
        rect.SetAnchors(c.anchorMin, c.anchorMax);
        rect.SetPivot(c.pivot);
        rect.SetAnchoredPosition(c.anchoredPosition);
        rect.SetSizeDelta(c.sizeDelta);
        ExpectRect(rect.WorldRect(), c.world, c.what);
        EXPECT_FLOAT_EQ(rect.Size().x, c.world.width) << c.what;
    }
}

TEST_F(RectTransformTest, OffsetsAreEdgeDistancesFromTheAnchors) {
    RectTransform& rect = area.CreateChild("Dialog").GetTransform();
    // A leftover position that the two offset setters must cancel: once both offsets are zero,
    // position and size delta read zero too.
    rect.SetAnchoredPosition({123, 45});
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetOffsetMin({0, 0});
    rect.SetOffsetMax({0, 0});
    ExpectRect(rect.WorldRect(), {0, 0, 1000, 2000}, "stretched by offsets");
    EXPECT_EQ(rect.SizeDelta(), (Vec2{0, 0}));
    EXPECT_EQ(rect.AnchoredPosition(), (Vec2{0, 0}));

    rect.SetOffsetMin({10, 20});
    // Offsets of the upper corner are negative when they point inwards: the width is 1000 - 10 -
    // 30 = 960 and the height 2000 - 20 - 40 = 1940.
    rect.SetOffsetMax({-30, -40});
    ExpectRect(rect.WorldRect(), {10, 20, 960, 1940}, "inset by offsets");
    EXPECT_EQ(rect.OffsetMin(), (Vec2{10, 20}));
    EXPECT_EQ(rect.OffsetMax(), (Vec2{-30, -40}));

    // The left and right edges go to the parent's, the vertical offsets stay.
    Vec2 min = rect.OffsetMin();
    Vec2 max = rect.OffsetMax();
    rect.SetOffsetMin({0, min.y});
    rect.SetOffsetMax({0, max.y});
    ExpectRect(rect.WorldRect(), {0, 20, 1000, 1940}, "horizontal offsets cleared");
}

TEST_F(RectTransformTest, SetSizeKeepsTheOtherAxisAndGrowsAroundThePivot) {
    RectTransform& panel = area.CreateChild("Panel").GetTransform();
    panel.SetAnchors({0, 0}, {1, 1});
    panel.SetSizeDelta({-100, -800});  // 900 x 1200, centred
    // SetSize takes the final size, not a delta to the anchors. The pivot stays at y = 1000, so
    // the bottom edge moves to 1000 - 640 = 360.
    panel.SetSize(Axis::Vertical, 1280);
    ExpectRect(panel.WorldRect(), {50, 360, 900, 1280}, "height set, width kept");

    RectTransform& content = area.CreateChild("Content").GetTransform();
    content.SetAnchors({0, 1}, {1, 1});
    content.SetPivot({0.5F, 1});
    content.SetSizeDelta({0, 500});
    // The pivot is on the top edge at y = 2000, which stays put while the bottom drops to 2000 -
    // 700 = 1300.
    content.SetSize(Axis::Vertical, 700);
    ExpectRect(content.WorldRect(), {0, 1300, 1000, 700}, "grows downwards from a top pivot");
}

TEST_F(RectTransformTest, LocalPositionIsRelativeToTheParentsPivot) {
    GameObject& content = area.CreateChild("Content");
    RectTransform& contentRect = content.GetTransform();
    contentRect.SetAnchors({0, 1}, {1, 1});
    contentRect.SetPivot({0.5F, 1});
    contentRect.SetSizeDelta({0, 1000});

    // Rows stacked downwards from the content's top, as a list places them.
    float y = -10;
    for (int i = 0; i < 3; ++i) {
        RectTransform& row = content.CreateChild("Row").GetTransform();
        row.SetSizeDelta({0, 200});
        row.SetAnchors({0, 1}, {1, 1});
        row.SetPivot({0.5F, 1});
        // The content's pivot is at y = 2000, so the rows' top edges land at 1990, 1780 and 1570.
        // Their anchors lie at that same height, which is why local and anchored y agree below.
        row.SetLocalPosition({0, y, 0});
        ExpectRect(row.WorldRect(), {0, 2000 + y - 200, 1000, 200}, "row " + std::to_string(i));
        EXPECT_FLOAT_EQ(row.LocalPosition().y, y);
        EXPECT_FLOAT_EQ(row.AnchoredPosition().y, y);
        y -= 200 + 10;
    }

    // Under a centred pivot, local (0, 0) is the parent's centre whatever the anchors say.
    GameObject& centred = area.CreateChild("Centred");
    centred.GetTransform().SetAnchors({0, 0}, {1, 1});
    centred.GetTransform().SetSizeDelta({0, 0});
    RectTransform& inner = centred.CreateChild("Inner").GetTransform();
    inner.SetAnchors({0, 0}, {0, 0});
    inner.SetSizeDelta({10, 10});
    inner.SetLocalPosition({0, 0, 0});
    ExpectRect(inner.WorldRect(), {495, 995, 10, 10}, "centred on the parent's pivot");
    // The same place measured from the lower-left anchor: the parent's pivot is 500 to the right
    // and 1000 up.
    EXPECT_EQ(inner.AnchoredPosition(), (Vec2{500, 1000}));
}

TEST_F(RectTransformTest, ScaleAppliesAroundThePivotAndToChildren) {
    GameObject& panel = area.CreateChild("Panel");
    RectTransform& rect = panel.GetTransform();
    rect.SetSizeDelta({200, 100});  // centred at (500, 1000)
    rect.SetLocalScale({0.5F, 0.5F, 0.5F});
    ExpectRect(rect.WorldRect(), {450, 975, 100, 50}, "half size around the centre");

    RectTransform& child = panel.CreateChild("Child").GetTransform();
    child.SetAnchors({0, 0}, {0, 0});
    child.SetPivot({0, 0});
    child.SetSizeDelta({20, 20});
    // The child's corner is its parent's scaled corner, (450, 975), and its 20 units shrink to 10
    // by the inherited scale.
    ExpectRect(child.WorldRect(), {450, 975, 10, 10}, "child scaled with its parent");

    rect.SetLocalScale({0, 0, 0});
    ExpectRect(rect.WorldRect(), {500, 1000, 0, 0}, "scale 0 collapses onto the pivot");
    EXPECT_EQ(child.WorldScale(), (Vec2{0, 0}));
}

}  // namespace
}  // namespace engine
