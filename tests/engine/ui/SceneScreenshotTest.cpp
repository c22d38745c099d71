// A small scene rendered headless and compared with a stored reference image: a rounded panel,
// a title, a body with coloured, underlined, struck and linked text, and a button.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "engine/backend/FrameLoop.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/SceneRenderer.h"
#include "engine/ui/UiFixture.h"
#include "support/ImageCompare.h"

namespace engine {
namespace {

// Builds one small UI scene, renders it into a 540 x 960 headless surface and checks the pixels or
// the draw counts. Build lays out the same objects for each test; a test may then change an object
// it finds by path, run frames and render. The canvas is 1080 x 1920 units, so one unit is half a
// pixel. Two tests compare against the stored image, two read single pixels, and the last one
// looks only at what the renderer reports as drawn or culled.
class SceneScreenshotTest : public UiTest {
protected:
    void Build() {
        GameObject& backdrop = Fill("Backdrop", *canvas_);
        backdrop.AddComponent<Image>(Color::Hex(0x1B2330));
        // Inside the 800 units of panel height the children take 60 to 190 (button), 230 to 630
        // (body) and 640 to 750 (title), so they do not overlap.
        GameObject& panel = Box("Panel", backdrop, 90, 560, 900, 800);
        panel.AddComponent<Image>(Color::Hex(0xF4F6FA), 48);
        Label& title = AddLabel(Box("Title", panel, 60, 640, 780, 110), "<b>Welcome!</b>", 64);
        title.SetColor(Color::Hex(0x1B2330));
        title.SetAlignment(HorizontalAlignment::Center, VerticalAlignment::Middle);
        Label& body = AddLabel(
            Box("Body", panel, 60, 230, 780, 400),
            "Codes in <color=#D03030>red</color> expire soon, <s>used codes</s> are struck "
            "through.\n\nRead our <color=blue><u><link=\"Terms\">Terms of Service</link></color></u>.",
            44);
        body.SetColor(Color::Hex(0x303A48));
        body.SetAlignment(HorizontalAlignment::Center, VerticalAlignment::Top);
        GameObject& button = Box("OK", panel, 250, 60, 400, 130);
        // The radius of 65 is half the button's height of 130, which makes both ends full half
        // circles.
        button.AddComponent<Image>(Color::Hex(0x2E7DF6), 65);
        button.AddComponent<Button>();
        Label& caption = AddLabel(Fill("Text", button), "OK", 52);
        caption.SetColor(colors::White);
        caption.SetAlignment(HorizontalAlignment::Center, VerticalAlignment::Middle);
    }
};

TEST_F(SceneScreenshotTest, MatchesTheReferenceImage) {
    Build();
    auto backend = HeadlessBackend::Create({{540, 960}, "test"});
    ASSERT_TRUE(backend.ok()) << backend.error();
    FrameLoop loop(**backend, scene_, clock_, {Color::Hex(0x000000), DrawPolicy::OnRequest});
    // The frame has to run before the draw, so that the picture shows the scene after an update.
    loop.RunFrame();
    loop.Draw();
    EXPECT_TRUE(kftest::MatchesReferenceImage((*backend)->Surface(),
                                              KEYFINCH_TEST_DATA_DIR "/engine/small_scene.png"));
}

TEST_F(SceneScreenshotTest, AVisibleChangeDoesNotMatch) {
    Build();
    // The path repeats the object names given in Build; renaming one there means changing it here
    // too.
    scene_.Find("Canvas/Backdrop/Panel/OK")->GetComponent<Image>()->SetColor(Color::Hex(0x20A050));
    auto backend = HeadlessBackend::Create({{540, 960}, "test"});
    ASSERT_TRUE(backend.ok());
    Frames();
    RenderScene(scene_, (*backend)->BeginDraw(), colors::Black);
    SDL_Surface* reference = IMG_Load(KEYFINCH_TEST_DATA_DIR "/engine/small_scene.png");
    ASSERT_NE(reference, nullptr);
    // The button covers 200 x 65 of the 540 x 960 pixels, about 2.5 percent, so the tolerated
    // fraction must stay below that for this test to hold.
    auto difference =
        kftest::CompareSurfaces((*backend)->Surface(), reference, kftest::ImageTolerance{}.channel);
    SDL_FreeSurface(reference);
    EXPECT_GT(difference.DifferingFraction(), kftest::ImageTolerance{}.differingFraction);
}

TEST_F(SceneScreenshotTest, APanelScaledForItsPopInDrawsSmaller) {
    Build();
    RectTransform& panel = scene_.Find("Canvas/Backdrop/Panel")->GetTransform();
    // Scaling works around the pivot and the position places the pivot. The panel's centre was at
    // 90 + 450 = 540 and 560 + 400 = 960, so these values shrink it on the spot.
    panel.SetPivot({0.5f, 0.5f});
    panel.SetAnchoredPosition({540, 960});
    panel.SetLocalScale({0.5f, 0.5f, 1});
    auto backend = HeadlessBackend::Create({{540, 960}, "test"});
    ASSERT_TRUE(backend.ok());
    Frames();
    RenderScene(scene_, (*backend)->BeginDraw(), colors::Black);
    auto at = [&](int x, int y) {
        // The pitch counts bytes per row and a pixel takes 4, hence the division before it is used
        // as an index.
        Uint32 pixel =
            static_cast<Uint32*>((*backend)->Surface()->pixels)[y * (*backend)->Surface()->pitch / 4 + x];
        Color c;
        SDL_GetRGBA(pixel, (*backend)->Surface()->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    };
    // The panel (900 x 800 units) now spans 225 x 200 pixels around the screen's centre.
    EXPECT_EQ(at(270 - 100, 480), Color::Hex(0xF4F6FA));
    // Half of 225 is 112.5, so the left edge lies at 157.5: x = 170 is inside the panel and x =
    // 150 is on the backdrop. Upwards the edge is at 480 - 100 = 380, which leaves y = 370
    // outside.
    EXPECT_EQ(at(270 - 120, 480), Color::Hex(0x1B2330));
    EXPECT_EQ(at(270, 480 - 110), Color::Hex(0x1B2330));
}

// A dialog pops in by scaling up from nothing; its link's underline must show in every frame of
// that, however thin the line comes out at the scale of the moment.
TEST_F(SceneScreenshotTest, AnUnderlinedLinkKeepsItsUnderlineWhileThePanelScales) {
    Build();
    RectTransform& panel = scene_.Find("Canvas/Backdrop/Panel")->GetTransform();
    panel.SetPivot({0.5f, 0.5f});
    Label* body = scene_.Find("Canvas/Backdrop/Panel/Body")->GetComponent<Label>();
    auto backend = HeadlessBackend::Create({{540, 960}, "test"});
    ASSERT_TRUE(backend.ok());
    SDL_Surface* surface = (*backend)->Surface();
    auto at = [&](int x, int y) {
        Uint32 pixel = static_cast<Uint32*>(surface->pixels)[y * surface->pitch / 4 + x];
        Color c;
        SDL_GetRGBA(pixel, surface->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    };
    const Color paper = Color::Hex(0xF4F6FA);
    int frames = 0;
    // The steps run from 0.2 to about 0.9875, which makes 22 frames.
    for (float scale = 0.2f; scale <= 1.0f; scale += 0.0375f, ++frames) {
        // Sub-pixel positions move with the scale, as in a tween.
        panel.SetAnchoredPosition({540 + scale * 3.7f, 960 + scale * 5.3f});
        panel.SetLocalScale({scale, scale, 1});
        Frames();
        (*backend)->BeginDraw();
        RenderScene(scene_, (*backend)->GetPainter(), colors::Black);
        (*backend)->GetPainter().Flush();
        // The rectangle is in surface pixels and moves with the panel, so it has to be fetched
        // again after each change of scale.
        auto links = body->ScreenLinks();
        ASSERT_EQ(links.size(), 1u);
        const PixelRect& link = links[0].rect;
        // Some row within the link's line is covered almost end to end: the underline.
        int left = static_cast<int>(std::ceil(link.x)) + 1;
        // Both ends are pulled in by a pixel to leave out partly covered columns: a left edge at
        // 100.4 starts the scan at 102.
        int right = static_cast<int>(std::floor(link.Right())) - 1;
        int best = 0;
        for (int y = static_cast<int>(link.y); y <= static_cast<int>(link.Bottom()); ++y) {
            int covered = 0;
            for (int x = left; x < right; ++x) {
                Color c = at(x, y);
                // A pixel counts as covered once its three channel differences from the panel
                // colour add up to more than 60, so a faint, antialiased line still counts.
                covered +=
                    std::abs(c.r - paper.r) + std::abs(c.g - paper.g) + std::abs(c.b - paper.b) > 60 ? 1 : 0;
            }
            best = std::max(best, covered);
        }
        // Glyph rows have gaps between the letters, so a row that is nine tenths covered points to
        // the line and not to the text.
        EXPECT_GE(best, (right - left) * 9 / 10) << "no underline at scale " << scale;
    }
    // Guards the loop itself: with a wrong step or bound it could pass after checking few scales
    // or none.
    EXPECT_GE(frames, 20);
}

TEST_F(SceneScreenshotTest, DrawsOnlyWhatIsInsideItsClip) {
    Build();
    auto backend = HeadlessBackend::Create({{540, 960}, "test"});
    ASSERT_TRUE(backend.ok());
    Frames();
    RenderStats stats = RenderScene(scene_, (*backend)->BeginDraw(), colors::Black);
    EXPECT_EQ(stats.culled, 0);
    // Three images (backdrop, panel, button) and three labels (title, body, caption) make six.
    EXPECT_EQ(stats.drawn, 6);
    scene_.Find("Canvas/Backdrop/Panel")->GetTransform().SetAnchoredPosition({2000, 560});
    // No frame runs between the move and this render, so the counts must follow the new position
    // at once. At x = 2000 the panel is beyond the 1080 units of the canvas and takes its four
    // children with it.
    stats = RenderScene(scene_, (*backend)->BeginDraw(), colors::Black);
    EXPECT_EQ(stats.drawn, 1);
    EXPECT_EQ(stats.culled, 5);
}

}  // namespace
}  // namespace engine
