/*
 * Checks how a canvas turns the screen's pixels into its own units and back, and how its children
 * follow. The first two tests need no frame: they size the screen, add a canvas and read the
 * results. The last one drives a Runner, because a resize made after the canvas exists is picked
 * up by the next frame.
 */
#include "engine/core/Canvas.h"

#include <gtest/gtest.h>

#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"

namespace engine {
namespace {

TEST(CanvasTest, ScreenSizesMapToCanvasUnits) {
    struct Case {
        int width, height;
        float match;
        float scale;
        Vec2 size;
    };
    // With match 0 the scale is width / 1080, with match 1 it is height / 1920: 2400 / 1920 = 1.25
    // and 1080 / 1.25 = 864. In the last row the ratios are 2 and 1, and match 0.5 gives their
    // geometric mean, 1.4142, not 1.5.
    const Case cases[] = {
        {1080, 1920, 0, 1, {1080, 1920}},    {540, 960, 0, 0.5F, {1080, 1920}},
        {1080, 2400, 0, 1, {1080, 2400}},  // a taller phone: more units in height
        {1080, 2400, 1, 1.25F, {864, 1920}}, {2160, 1920, 0.5F, 1.41421356F, {1527.35F, 1357.64F}},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.GetScreen().SetSize(c.width, c.height);
        GameObject& root = scene.CreateObject("Canvas");
        Canvas& canvas = root.AddComponent<Canvas>();
        canvas.matchWidthOrHeight = c.match;
        canvas.Refresh();
        EXPECT_NEAR(canvas.ScaleFactor(), c.scale, 1e-4) << c.width << "x" << c.height;
        EXPECT_NEAR(canvas.Size().x, c.size.x, 0.05) << c.width << "x" << c.height;
        EXPECT_NEAR(canvas.Size().y, c.size.y, 0.05) << c.width << "x" << c.height;
        Rect world = root.GetTransform().WorldRect();
        EXPECT_NEAR(world.width, c.size.x, 0.05);
        EXPECT_FLOAT_EQ(world.x, 0);
        EXPECT_FLOAT_EQ(world.y, 0);
    }
}

TEST(CanvasTest, PixelsAndCanvasUnitsConvertBothWays) {
    Scene scene;
    scene.GetScreen().SetSize(540, 960);
    Canvas& canvas = scene.CreateObject("Canvas").AddComponent<Canvas>();
    EXPECT_EQ(canvas.PixelsToCanvas({0, 0}), (Vec2{0, 1920})) << "top-left pixel is the canvas top";
    EXPECT_EQ(canvas.PixelsToCanvas({270, 960}), (Vec2{540, 0}));
    EXPECT_EQ(canvas.CanvasToPixels(Vec2{540, 0}), (Vec2{270, 960}));
    // The y axis flips, so the pixel corner comes from the top edge: 1720 + 100 = 1820 is 100
    // units below 1920, or 50 pixels at scale 0.5.
    Rect pixels = canvas.CanvasToPixels(Rect{100, 1720, 200, 100});
    EXPECT_EQ(pixels, (Rect{50, 50, 100, 50})) << "top-left corner in pixels";
}

TEST(CanvasTest, ChildrenFollowAScreenResizeAtTheNextLayout) {
    Scene scene;
    ManualClock time;
    Runner runner(scene, time);
    GameObject& root = scene.CreateObject("Canvas");
    root.AddComponent<Canvas>();
    GameObject& dialog = root.CreateChild("Dialog");
    RectTransform& rect = dialog.GetTransform();
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetOffsetMin({0, 0});
    rect.SetOffsetMax({0, 0});
    EXPECT_EQ(rect.WorldRect(), (Rect{0, 0, 1080, 1920}));

    scene.GetScreen().SetSize(1080, 2400);
    runner.RunFrame();
    EXPECT_EQ(rect.WorldRect(), (Rect{0, 0, 1080, 2400}));
}

}  // namespace
}  // namespace engine
