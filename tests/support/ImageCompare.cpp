/*
 * Judges a rendered surface against a stored PNG and leaves evidence when they differ.
 * MatchesReferenceImage either rewrites the reference or loads it and calls CompareSurfaces, which
 * counts pixels beyond the channel tolerance and paints a diff image. The share of such pixels
 * then decides the assertion, and the failure path saves the images. Surfaces created here are
 * held in an owning pointer, while `actual` stays the caller's.
 */
#include "support/ImageCompare.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

namespace kftest {

namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Converts into a new surface and leaves `s` alone. With both images in one byte layout,
// CompareSurfaces can compare them by index whatever their formats were.
Surface AsRgba(SDL_Surface* s) {
    return Surface{SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0)};  // bytes R,G,B,A
}

// Exactly "1" switches to rewriting; unset, empty or "true" still compares.
bool UpdateRequested() {
    const char* value = std::getenv("KEYFINCH_UPDATE_REFERENCE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::filesystem::path OutputDir() {
    return std::filesystem::path(KEYFINCH_BINARY_DIR) / "test-output";
}

}  // namespace

ImageDifference CompareSurfaces(SDL_Surface* actual, SDL_Surface* expected, int channelTolerance,
                                SDL_Surface** diff) {
    ImageDifference result;
    // A null surface or a size mismatch ends here with sameSize false, zero counts and `*diff`
    // untouched.
    if (actual == nullptr || expected == nullptr || actual->w != expected->w || actual->h != expected->h) {
        return result;
    }
    result.sameSize = true;
    Surface a = AsRgba(actual);
    Surface e = AsRgba(expected);
    Surface d{SDL_CreateRGBSurfaceWithFormat(0, e->w, e->h, 32, SDL_PIXELFORMAT_ABGR8888)};
    result.totalPixels = static_cast<long>(e->w) * e->h;
    for (int y = 0; y < e->h; ++y) {
        // Rows are found through each surface's own pitch, as a row may be padded beyond width * 4
        // bytes.
        auto* ra = static_cast<std::uint8_t*>(a->pixels) + y * a->pitch;
        auto* re = static_cast<std::uint8_t*>(e->pixels) + y * e->pitch;
        auto* rd = static_cast<std::uint8_t*>(d->pixels) + y * d->pitch;
        for (int x = 0; x < e->w; ++x) {
            int delta = 0;
            for (int c = 0; c < 4; ++c) {
                // The worst of the four channels, alpha included, stands for the pixel. With
                // tolerance 16, a channel of 100 against 116 still matches, and 100 against 117
                // differs.
                delta = std::max(delta, std::abs(int{ra[x * 4 + c]} - int{re[x * 4 + c]}));
            }
            result.largestChannelDelta = std::max(result.largestChannelDelta, delta);
            bool differs = delta > channelTolerance;
            result.differingPixels += differs ? 1 : 0;
            for (int c = 0; c < 3; ++c) {
                // A differing pixel becomes pure red; a matching one keeps a quarter of its
                // expected brightness, so 200 turns into 50.
                rd[x * 4 + c] = static_cast<std::uint8_t>(differs ? (c == 0 ? 255 : 0) : re[x * 4 + c] / 4);
            }
            rd[x * 4 + 3] = 255;
        }
    }
    // Ownership passes to the caller, who must free the surface; without `diff` it is freed on
    // return.
    if (diff != nullptr) {
        *diff = d.release();
    }
    return result;
}

::testing::AssertionResult MatchesReferenceImage(SDL_Surface* actual, const std::string& referencePath,
                                                 ImageTolerance tolerance) {
    if (actual == nullptr) {
        return ::testing::AssertionFailure() << "no image to compare";
    }
    // Checked before loading, so a reference that does not exist yet can be created.
    if (UpdateRequested()) {
        std::filesystem::create_directories(std::filesystem::path(referencePath).parent_path());
        if (IMG_SavePNG(actual, referencePath.c_str()) != 0) {
            return ::testing::AssertionFailure()
                   << "cannot write reference " << referencePath << ": " << IMG_GetError();
        }
        return ::testing::AssertionSuccess() << "reference rewritten";
    }
    Surface expected{IMG_Load(referencePath.c_str())};
    if (!expected) {
        return ::testing::AssertionFailure()
               << "cannot read reference " << referencePath << " (" << IMG_GetError()
               << "); run with KEYFINCH_UPDATE_REFERENCE=1 to create it";
    }
    // Stays null when the sizes differ, which is why the diff is tested before it is saved below.
    SDL_Surface* rawDiff = nullptr;
    ImageDifference difference = CompareSurfaces(actual, expected.get(), tolerance.channel, &rawDiff);
    Surface diff{rawDiff};
    // The limit is inclusive: with 0.002 and 10,000 pixels, 20 differing pixels pass and 21 fail.
    if (difference.sameSize && difference.DifferingFraction() <= tolerance.differingFraction) {
        return ::testing::AssertionSuccess();
    }
    std::filesystem::create_directories(OutputDir());
    std::string stem = std::filesystem::path(referencePath).stem().string();
    std::string actualPath = (OutputDir() / (stem + ".actual.png")).string();
    std::string diffPath = (OutputDir() / (stem + ".diff.png")).string();
    IMG_SavePNG(actual, actualPath.c_str());
    if (diff) {
        IMG_SavePNG(diff.get(), diffPath.c_str());
    }
    if (!difference.sameSize) {
        return ::testing::AssertionFailure()
               << fmt::format("size {}x{} differs from reference {}x{}; actual image in {}", actual->w,
                              actual->h, expected->w, expected->h, actualPath);
    }
    return ::testing::AssertionFailure() << fmt::format(
               "{} of {} pixels ({:.3f}%) differ by more than {} (largest delta {}); allowed {:.3f}%. "
               "Actual: {}, diff: {}",
               difference.differingPixels, difference.totalPixels, 100 * difference.DifferingFraction(),
               tolerance.channel, difference.largestChannelDelta, 100 * tolerance.differingFraction,
               actualPath, diffPath);
}

}  // namespace kftest
