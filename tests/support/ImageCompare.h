#pragma once
// Compares a rendered surface with a stored reference PNG, allowing small differences (font
// rasterisers and blending round differently). On a mismatch it writes the actual image and a diff
// image next to the build for inspection. With KEYFINCH_UPDATE_REFERENCE=1 in the environment the
// reference is (re)written instead of compared. Test code only; main thread.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace kftest {

struct ImageTolerance {
    int channel = 16;                  // largest difference per channel that still counts as equal
    double differingFraction = 0.002;  // share of pixels allowed to differ by more
};

struct ImageDifference {
    bool sameSize = false;
    long differingPixels = 0;
    long totalPixels = 0;
    int largestChannelDelta = 0;
    double DifferingFraction() const {
        return totalPixels == 0 ? 0.0
                                : static_cast<double>(differingPixels) / static_cast<double>(totalPixels);
    }
};

// Pixel-by-pixel comparison of two surfaces of any format; `diff`, when given, receives an image
// with differing pixels in red over a faded copy of `expected`.
ImageDifference CompareSurfaces(SDL_Surface* actual, SDL_Surface* expected, int channelTolerance,
                                SDL_Surface** diff = nullptr);

// Asserts that `actual` matches the PNG at `referencePath` within `tolerance`.
::testing::AssertionResult MatchesReferenceImage(SDL_Surface* actual, const std::string& referencePath,
                                                 ImageTolerance tolerance = {});

}  // namespace kftest
