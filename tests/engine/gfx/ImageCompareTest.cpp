/*
 * Checks kftest::CompareSurfaces on small one-colour surfaces, where the number of differing
 * pixels is known beforehand.
 */
#include "support/ImageCompare.h"

#include <gtest/gtest.h>

#include "engine/gfx/Images.h"

namespace engine {
namespace {

SurfacePtr Filled(Uint32 argb) {
    auto surface = CreateTargetSurface({20, 10});
    EXPECT_TRUE(surface.ok());
    SDL_FillRect(surface.value().get(), nullptr, argb);
    return std::move(surface).value();
}

TEST(ImageCompare, CountsPixelsBeyondTheTolerance) {
    SurfacePtr a = Filled(0xFF102030);
    SurfacePtr b = Filled(0xFF102030);
    SDL_Rect few{0, 0, 2, 1};
    // 0x1A against 0x10 is a difference of 10: within the tolerance of 16, beyond that of 4.
    SDL_FillRect(b.get(), &few, 0xFF1A2030);  // red off by 10
    auto loose = kftest::CompareSurfaces(a.get(), b.get(), 16);
    EXPECT_TRUE(loose.sameSize);
    EXPECT_EQ(loose.differingPixels, 0);
    EXPECT_EQ(loose.largestChannelDelta, 10);
    auto strict = kftest::CompareSurfaces(a.get(), b.get(), 4);
    EXPECT_EQ(strict.differingPixels, 2);
    // The patch covers 2 × 1 of the 20 × 10 pixels.
    EXPECT_DOUBLE_EQ(strict.DifferingFraction(), 2.0 / 200.0);
}

TEST(ImageCompare, DifferentSizesNeverMatch) {
    SurfacePtr a = Filled(0xFF000000);
    auto other = CreateTargetSurface({10, 10});
    ASSERT_TRUE(other.ok());
    // At 255 no channel difference could count, so only the size is judged.
    EXPECT_FALSE(kftest::CompareSurfaces(a.get(), other.value().get(), 255).sameSize);
}

}  // namespace
}  // namespace engine
