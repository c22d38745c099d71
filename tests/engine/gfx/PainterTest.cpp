/*
 * Draws with a Painter onto a small surface in memory and reads single pixels back to check
 * shapes, clips, blending, text and the text cache. The fixture makes a fresh surface and painter
 * for each test, begins a frame and clears it to black, while the fonts are shared by the whole
 * suite. Pixels are read only after a flush. The last tests bracket the same drawing calls with
 * BeginFingerprint and EndFingerprint and compare the resulting numbers, with and without pixels
 * being drawn.
 */
#include "engine/gfx/Painter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/gfx/FontFixture.h"
#include "engine/gfx/Images.h"

namespace engine {
namespace {

class PainterTest : public FontTest {
protected:
    void SetUp() override {
        auto surface = CreateTargetSurface({100, 80});
        ASSERT_TRUE(surface.ok()) << surface.error();
        surface_ = std::move(surface).value();
        auto painter = Painter::Create(surface_.get());
        ASSERT_TRUE(painter.ok()) << painter.error();
        painter_ = std::move(painter).value();
        painter_->BeginFrame();
        painter_->Clear(colors::Black);
    }

    // Flushes first, so that drawing still pending is in the pixels. The pitch is in bytes and a
    // pixel takes four, so with a pitch of 400 the point 5, 2 is element 2 * 400 / 4 + 5 = 205. x
    // must stay below 100 and y below 80.
    Color At(int x, int y) {
        painter_->Flush();
        Uint32 pixel = static_cast<Uint32*>(surface_->pixels)[y * surface_->pitch / 4 + x];
        Color c;
        SDL_GetRGBA(pixel, surface_->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    }

    // Declared before the painter, so it is destroyed after the painter that draws on it.
    SurfacePtr surface_;
    std::unique_ptr<Painter> painter_;
};

const Color kRed = Color::Rgb(255, 0, 0);

TEST_F(PainterTest, RoundedRectHasSmoothCornersAndAFullBody) {
    painter_->FillRoundedRect({10, 10, 60, 40}, 12, kRed);
    EXPECT_EQ(At(10, 10), colors::Black);  // outside the corner arc
    EXPECT_EQ(At(40, 30), kRed);           // body
    EXPECT_EQ(At(10, 30), kRed);           // left edge between the corners
    EXPECT_EQ(At(40, 10), kRed);           // top edge between the corners
    // The rectangle covers columns 10 to 69 and rows 10 to 49, so 69, 49 is its last pixel and
    // column 70 the first one outside.
    EXPECT_EQ(At(69, 49), colors::Black);  // bottom-right corner outside the arc
    EXPECT_EQ(At(70, 30), colors::Black);  // right of the rectangle
    // Somewhere along the diagonal of a corner the arc is partly covered.
    bool partial = false;
    // The corner's arc has its centre at 22, 22 and radius 12, so it crosses the diagonal near 22
    // - 8.5 = 13.5, well within these twelve steps.
    for (int i = 0; i < 12; ++i) {
        Color c = At(10 + i, 10 + i);
        partial = partial || (c.r > 0 && c.r < 255);
    }
    EXPECT_TRUE(partial);
}

// On a 40 × 10 rectangle a radius of 100 becomes 5: the middle is still filled and the corners are
// still cut.
TEST_F(PainterTest, RadiusIsClampedToHalfTheShorterSide) {
    painter_->FillRoundedRect({0, 0, 40, 10}, 100, kRed);
    EXPECT_EQ(At(20, 5), kRed);
    EXPECT_EQ(At(0, 0), colors::Black);
}

TEST_F(PainterTest, ClipsNestAndRestore) {
    painter_->PushClip({0, 0, 50, 80});
    painter_->PushClip({20, 0, 100, 80});
    // Nested clips intersect: columns 20 to 119 within 0 to 49 leave 20 to 49, a width of 30.
    EXPECT_EQ(painter_->Clip(), (PixelRect{20, 0, 30, 80}));
    painter_->FillRect({0, 0, 100, 80}, kRed);
    painter_->PopClip();
    painter_->PopClip();
    // Read after both pops, so the fill must have kept the clip that was in force when it was
    // issued.
    EXPECT_EQ(At(10, 10), colors::Black);
    EXPECT_EQ(At(30, 10), kRed);
    EXPECT_EQ(At(60, 10), colors::Black);
    // Outside both earlier clips, so it shows only if popping brought the whole surface back.
    painter_->FillRect({90, 70, 10, 10}, kRed);
    EXPECT_EQ(At(95, 75), kRed);
}

TEST_F(PainterTest, TranslucentFillsBlend) {
    painter_->FillRect({0, 0, 10, 10}, Color::Rgb(255, 255, 255, 128));
    Color c = At(5, 5);
    // White at 128 of 255 over black gives 128; the margin of 2 allows for rounding. The surface
    // itself stays opaque.
    EXPECT_NEAR(c.r, 128, 2);
    EXPECT_EQ(c.a, 255);
}

TEST_F(PainterTest, TextIsDrawnInTheRunColourAndCachedBetweenFrames) {
    TextLayoutSettings s;
    s.width = 100;
    s.height = 80;
    s.fontSize = 30;
    // The tag splits the text into two runs: "HH" takes the colour given to DrawText, "MM" its
    // own. Each run is one cache entry, hence the count of 2 below.
    TextLayout layout = LayoutText(ParseRichText("HH<color=red>MM</color>"), s, Fonts());
    painter_->DrawText(layout, {0, 0}, Color::Rgb(0, 255, 0));
    int green = 0, red = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 100; ++x) {
            Color c = At(x, y);
            // Counts fully covered pixels only; the smoothed edges of a letter are mixed with
            // black and fall short of 255.
            green += c.g == 255 && c.r == 0 ? 1 : 0;
            red += c.r == 255 && c.g == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(green, 30);
    EXPECT_GT(red, 30);
    EXPECT_EQ(painter_->CachedTextCount(), 2u);
    painter_->BeginFrame();
    painter_->DrawText(layout, {0, 0}, Color::Rgb(0, 255, 0));
    // Drawing the same layout in a new frame finds both entries again and adds none.
    EXPECT_EQ(painter_->CachedTextCount(), 2u);
}

TEST_F(PainterTest, UnusedTextLeavesTheCache) {
    auto small =
        Painter::Create(surface_.get(), PainterSettings{.textCacheFrames = 2, .textCacheLimit = 100});
    ASSERT_TRUE(small.ok());
    TextLayoutSettings s;
    s.width = 100;
    s.height = 80;
    (*small)->DrawText(LayoutText(ParseRichText("gone"), s, Fonts()), {0, 0}, colors::White);
    EXPECT_EQ((*small)->CachedTextCount(), 1u);
    // Forty frames without the text are far more than the two it may stay unused, so the test
    // doesn't depend on the exact frame in which it goes. One entry is nowhere near the limit of
    // 100, so age alone removes it.
    for (int i = 0; i < 40; ++i) {
        small.value()->BeginFrame();
    }
    EXPECT_EQ((*small)->CachedTextCount(), 0u);
}

// A fast scroll draws new texts every frame: past the byte bound, only the last frame's stay,
// however recent the others.
TEST_F(PainterTest, TextPastTheByteBoundKeepsOnlyTheLastFrames) {
    auto small = Painter::Create(surface_.get(), PainterSettings{.textCacheBytes = 64 << 10});
    ASSERT_TRUE(small.ok());
    TextLayoutSettings s;
    s.width = 100;
    s.height = 80;
    for (int frame = 0; frame < 50; ++frame) {
        small.value()->BeginFrame();
        (*small)->DrawText(LayoutText(ParseRichText("row " + std::to_string(frame)), s, Fonts()), {0, 0},
                           colors::White);
        // Measured after this frame's text was added, so the bound of 65,536 bytes gets 16,000 on
        // top.
        EXPECT_LE((*small)->CachedTextBytes(), (64u << 10) + 16'000u) << frame;
    }
    // Some texts were dropped, but the cache was not emptied down to the newest one.
    EXPECT_GT((*small)->CachedTextCount(), 1u);
    EXPECT_LT((*small)->CachedTextCount(), 50u);
    // Under the bound, recent text stays as before.
    auto roomy = Painter::Create(surface_.get());
    ASSERT_TRUE(roomy.ok());
    for (int frame = 0; frame < 50; ++frame) {
        roomy.value()->BeginFrame();
        (*roomy)->DrawText(LayoutText(ParseRichText("row " + std::to_string(frame)), s, Fonts()), {0, 0},
                           colors::White);
    }
    EXPECT_EQ((*roomy)->CachedTextCount(), 50u);
}

TEST_F(PainterTest, MissingImageIsSkipped) {
    painter_->DrawImage("/nonexistent/picture.png", {0, 0, 10, 10});
    EXPECT_EQ(At(5, 5), colors::Black);
}

// One frame's drawing calls, with one of its parts possibly changed.
struct Drawing {
    // The defaults let each case below name only the field it changes.
    Color fill = kRed;
    PixelRect rect{10, 10, 30, 20};
    std::string text = "12s";
    PixelRect clip{0, 0, 100, 80};
};

class PainterFingerprintTest : public PainterTest {
protected:
    // The clip is popped again at the end, so a second Draw on the same painter starts from the
    // same state. That matters because fingerprints of repeated calls are compared.
    void Draw(const Drawing& d) {
        TextLayoutSettings s;
        s.width = 100;
        s.height = 40;
        s.fontSize = 20;
        painter_->Clear(colors::Black);
        painter_->PushClip(d.clip);
        painter_->FillRoundedRect(d.rect, 6, d.fill);
        painter_->DrawText(LayoutText(ParseRichText(d.text), s, Fonts()), {0, 40}, colors::White);
        painter_->PopClip();
    }
    std::uint64_t Fingerprint(const Drawing& d, FingerprintMode mode) {
        painter_->BeginFingerprint(mode);
        Draw(d);
        return painter_->EndFingerprint();
    }
    std::vector<std::uint8_t> Pixels() {
        painter_->Flush();
        const auto* bytes = static_cast<const std::uint8_t*>(surface_->pixels);
        return {bytes,
                bytes + static_cast<std::size_t>(surface_->pitch) * static_cast<std::size_t>(surface_->h)};
    }
};

TEST_F(PainterFingerprintTest, LookingTouchesNoPixelAndMatchesDrawing) {
    // A background unlike anything Draw paints: if looking drew even the opening Clear, the pixels
    // would change.
    painter_->FillRect({0, 0, 100, 80}, Color::Hex(0x123456));
    const std::vector<std::uint8_t> before = Pixels();
    const std::uint64_t looked = Fingerprint(Drawing{}, FingerprintMode::Only);
    EXPECT_TRUE(Pixels() == before);
    const std::uint64_t drawn = Fingerprint(Drawing{}, FingerprintMode::WhileDrawing);
    EXPECT_EQ(drawn, looked);
    EXPECT_FALSE(Pixels() == before);
    EXPECT_EQ(At(25, 20), kRed);
}

TEST_F(PainterFingerprintTest, AnyVisibleChangeChangesIt) {
    struct Case {
        const char* name;
        Drawing drawing;
        bool differs;
    };
    const std::vector<Case> cases = {
        {"the same calls", Drawing{}, false},
        {"another colour", Drawing{.fill = Color::Rgb(254, 0, 0)}, true},
        {"moved by a pixel", Drawing{.rect = {11, 10, 30, 20}}, true},
        {"another text", Drawing{.text = "11s"}, true},
        {"a narrower clip", Drawing{.clip = {0, 0, 99, 80}}, true},
    };
    // The changes are as small as they can be, such as red 254 for 255 or a clip that loses only
    // its last column, so that a coarse fingerprint would be caught.
    const std::uint64_t reference = Fingerprint(Drawing{}, FingerprintMode::Only);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fingerprint(c.drawing, FingerprintMode::Only) != reference, c.differs);
    }
}

}  // namespace
}  // namespace engine
