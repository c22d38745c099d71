// Where a resized window puts the portrait drawing: the largest size of its shape that fits,
// centred, with bars left and right on a wide window and above and below on a tall one.
#include <gtest/gtest.h>

#include "engine/backend/SdlWindowBackend.h"

namespace engine {
namespace {

struct LetterboxCase {
    PixelSize window;
    PixelRect placed;
};

TEST(WindowLetterboxTest, FitsThePortraitShapeCentredInAnyWindow) {
    const PixelSize shape{540, 960};
    const LetterboxCase cases[] = {
        {{540, 960}, {0, 0, 540, 960}},      // as opened
        {{1080, 1920}, {0, 0, 1080, 1920}},  // larger, same shape
        {{1366, 768}, {467, 0, 432, 768}},   // a laptop screen: bars beside
        {{540, 1200}, {0, 120, 540, 960}},   // taller: bars above and below
        {{360, 640}, {0, 0, 360, 640}},      // the minimum
        {{405, 720}, {0, 0, 405, 720}},
    };
    for (const LetterboxCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window.w << "x" << c.window.h);
        const PixelRect placed = SdlWindowBackend::Letterbox(shape, c.window);
        EXPECT_FLOAT_EQ(placed.x, c.placed.x);
        EXPECT_FLOAT_EQ(placed.y, c.placed.y);
        EXPECT_FLOAT_EQ(placed.w, c.placed.w);
        EXPECT_FLOAT_EQ(placed.h, c.placed.h);
    }
}

// Two windows of one size opened left and right stand side by side, each within the display.
TEST(WindowPlaceTest, LeftAndRightHalvesPutTwoWindowsSideBySide) {
    struct PlaceCase {
        const char* what;
        PixelRect usable;
        PixelSize window;
        PixelPoint left;
        PixelPoint right;
    };
    const PlaceCase cases[] = {
        {"a wide display", {0, 0, 1920, 1080}, {540, 960}, {210, 60}, {1170, 60}},
        {"a panel above", {0, 32, 1920, 1048}, {540, 960}, {210, 76}, {1170, 76}},
        {"just room for both", {0, 0, 1080, 960}, {540, 960}, {0, 0}, {540, 0}},
        {"too narrow: each keeps to its edge", {0, 0, 900, 700}, {540, 960}, {0, 0}, {360, 0}},
        {"a second display", {1920, 0, 1280, 1024}, {405, 720}, {2038, 152}, {2678, 152}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelPoint left = SdlWindowBackend::PlaceOnDisplay(c.usable, c.window, WindowPlace::LeftHalf);
        const PixelPoint right = SdlWindowBackend::PlaceOnDisplay(c.usable, c.window, WindowPlace::RightHalf);
        EXPECT_EQ(left.x, c.left.x);
        EXPECT_EQ(left.y, c.left.y);
        EXPECT_EQ(right.x, c.right.x);
        EXPECT_EQ(right.y, c.right.y);
        EXPECT_GE(left.x, c.usable.x);
        EXPECT_LE(right.x + static_cast<float>(c.window.w), c.usable.Right());
        if (c.usable.w >= 2 * static_cast<float>(c.window.w)) {
            EXPECT_GE(right.x, left.x + static_cast<float>(c.window.w)) << "overlap";
        }
    }
    const PixelPoint centre =
        SdlWindowBackend::PlaceOnDisplay({0, 0, 1920, 1080}, {540, 960}, WindowPlace::Centre);
    EXPECT_EQ(centre.x, 690);
    EXPECT_EQ(centre.y, 60);
}

}  // namespace
}  // namespace engine
