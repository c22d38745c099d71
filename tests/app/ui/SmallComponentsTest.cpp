// The screen's finishing touches on the real screen: the loading text's dots, the falling code
// lines (spawned twelve at a time and gone once they leave the panel), the code line's shapes, the
// camera fitted to the layout's width and the counters of the user guide.
#include <gmock/gmock.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/screen/AppFixture.h"
#include "app/screen/AppMenu.h"
#include "app/screen/CodeListController.h"
#include "app/ui/CameraFit.h"
#include "app/ui/DebugPanel.h"
#include "app/ui/LoadingScreen.h"
#include "app/ui/MatrixCode.h"
#include "app/ui/MatrixCodeSpawner.h"
#include "engine/core/Camera.h"
#include "engine/core/Random.h"
#include "engine/ui/PointerDispatcher.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

class SmallComponentsTest : public AppFixture {
protected:
    template <typename T>
    T& Only() {
        auto found = app->GetScene().FindComponents<T>(engine::Include::Inactive);
        EXPECT_EQ(found.size(), 1U);
        return *found.front();
    }
    std::vector<MatrixCode*> Lines() { return app->GetScene().FindComponents<MatrixCode>(); }
};

TEST_F(SmallComponentsTest, LoadingTextClimbsToMaxDotsPlusOneThenStartsAgainAndAfreshWhenHidden) {
    options.environment.settings.loadingScreen = {"Loading", 0.5F, 2};
    Launch();
    LoadingScreen& loading = Only<LoadingScreen>();
    Controller().List().ShowLoadingPanel();
    Frames(1);
    std::vector<std::string> shown;
    for (int step = 0; step < 6; ++step) {
        Wait(0.5);
        shown.push_back(loading.textTMP->Text());
    }
    EXPECT_THAT(shown, ::testing::ElementsAre("Loading.", "Loading..", "Loading...", "Loading", "Loading.",
                                              "Loading.."));
    Controller().List().HideLoadingPanel();
    EXPECT_EQ(loading.textTMP->Text(), "Loading");
    EXPECT_EQ(loading.currentDots, 0);
    Controller().List().ShowLoadingPanel();
    Wait(0.5);
    EXPECT_EQ(loading.textTMP->Text(), "Loading.");
}

TEST_F(SmallComponentsTest, SpawnerStacksTwelveLinesPerIntervalAndLinesRetireBelowThePanel) {
    options.environment.settings.matrixCodeSpawner = {50.0F, 1.0F};
    Launch();
    Controller().List().ShowLoadingPanel();
    Frames(1);
    MatrixCodeSpawner& spawner = Only<MatrixCodeSpawner>();
    EXPECT_EQ(spawner.totalRows, 12);
    EXPECT_TRUE(Lines().empty());
    Wait(1.0);
    std::vector<MatrixCode*> lines = Lines();
    ASSERT_EQ(lines.size(), 12U);
    // Stacked down from the start, codeHeight apart (they have begun to fall together).
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NEAR(
            lines[i - 1]->GetTransform().LocalPosition().y - lines[i]->GetTransform().LocalPosition().y,
            50.0F, 0.01F);
    }
    // The count stays bounded: every line removes itself once it has left the panel.
    std::size_t most = 0;
    for (int second = 0; second < 12; ++second) {
        Wait(1.0);
        most = std::max(most, Lines().size());
    }
    // Decoration: shaped like codes, left out of what reads the screen, and dimmer than the codes.
    ASSERT_FALSE(Lines().empty());
    const std::string shown = Dump();
    for (MatrixCode* line : Lines()) {
        EXPECT_FALSE(line->codeText->Text().empty());
        EXPECT_EQ(shown.find(line->codeText->Text()), std::string::npos) << line->codeText->Text();
        EXPECT_LT(line->codeText->GetColor().a, 64);
    }
    const float panelHeight = Controller().Screen().loadingPanel->GetTransform().Size().y;
    EXPECT_LE(most, static_cast<std::size_t>(12 * (panelHeight / (50.0F * 12) + 3)));
    for (MatrixCode* line : Lines()) {
        EXPECT_GE(line->GetTransform().LocalPosition().y, -panelHeight - 2 * 50.0F);
    }
}

struct ShapeCase {
    int codeLength;
    bool chunks;
    int chunkLength;
    std::size_t length;
    std::size_t separators;
};

TEST(MatrixCodeTest, GeneratedLinesHaveTheirShapeAndNeverTheSetsLastCharacter) {
    const ShapeCase cases[] = {
        {25, true, 5, 29, 4},  // five groups of five
        {12, true, 5, 11, 1},  // the two left over are not produced
        {10, false, 1, 10, 0},
        {4, true, 5, 3, 0},  // no whole chunk: one step fewer than codeLength
    };
    engine::Random random;
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.codeLength);
        MatrixCode::Shape shape{"ABCZ", c.codeLength, "-", c.chunks, c.chunkLength};
        const std::string line = MatrixCode::GenerateCode(shape, random);
        EXPECT_EQ(line.size(), c.length) << line;
        EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), '-')), c.separators) << line;
        EXPECT_EQ(line.find('Z'), std::string::npos) << line;
    }
    EXPECT_EQ(MatrixCode::GenerateCode({"Q", 3, "-", false, 1}, random), "QQQ");
    std::set<char> drawn;
    for (char c : MatrixCode::GenerateCode({"ABCZ", 400, "-", false, 1}, random)) {
        drawn.insert(c);
    }
    EXPECT_EQ(drawn, (std::set<char>{'A', 'B', 'C'}));
}

TEST_F(SmallComponentsTest, CameraFitsTheLayoutsWidthWithItsTopLeftInTheCorner) {
    Launch();
    CameraFit& fit = Only<CameraFit>();
    const float aspect = 540.0F / 960.0F;
    EXPECT_FLOAT_EQ(fit.requiredScreenWidth, 1080);
    EXPECT_FLOAT_EQ(fit.camera->orthographicSize, 540 / aspect);
    EXPECT_FLOAT_EQ(fit.screenWidthUnits, 1080);
    EXPECT_NEAR(fit.screenHeightUnits, 1920, 0.01);
    const engine::Vec3 left = fit.topLeftMarker->GetTransform().LocalPosition();
    EXPECT_FLOAT_EQ(fit.camera->position.x, left.x + 540);
    EXPECT_NEAR(fit.camera->position.y, left.y - 960, 0.01);
    EXPECT_FLOAT_EQ(fit.camera->position.z, -10);
}

// The colour of a surface's pixel, channel by channel.
SDL_Color PixelOf(SDL_Surface* surface, int x, int y) {
    const auto* row =
        static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch;
    SDL_Color c{};
    SDL_GetRGBA(reinterpret_cast<const Uint32*>(row)[x], surface->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

// The share of `part`'s pixels that differ by more than a font's rasterising from the pixels of
// `whole` at (dx, dy).
double DifferingShare(SDL_Surface* part, SDL_Surface* whole, int dx, int dy) {
    long differing = 0;
    for (int y = 0; y < part->h; ++y) {
        for (int x = 0; x < part->w; ++x) {
            const SDL_Color a = PixelOf(part, x, y);
            const SDL_Color b = PixelOf(whole, x + dx, y + dy);
            differing += std::abs(a.r - b.r) > 24 || std::abs(a.g - b.g) > 24 || std::abs(a.b - b.b) > 24;
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(part->w) * part->h);
}

// The screen is drawn through the fitted camera: on a wide and on a tall screen the portrait
// layout shows whole, drawn as on a 540 x 960 screen, centred between black bars, and taps reach
// it through the same camera while the bars take none.
TEST_F(SmallComponentsTest, TheFittedCameraLetterboxesTheSameLayoutIntoEveryScreen) {
    Launch();
    Settle();
    loop->Draw();
    SDL_Surface* portrait = backend->Surface();
    struct Case {
        engine::PixelSize size;
        int dx, dy;  // where the 540 x 960 drawing lands
        engine::PixelPoint bar;
    };
    for (const Case& c : {Case{{1000, 960}, 230, 0, {100, 480}}, Case{{540, 1200}, 0, 120, {270, 60}}}) {
        SCOPED_TRACE(::testing::Message() << c.size.w << "x" << c.size.h);
        auto other = engine::HeadlessBackend::Create({.size = c.size});
        ASSERT_TRUE(other.ok()) << other.error();
        engine::FrameLoop otherLoop(*other.value(), app->GetScene(), clock);
        otherLoop.RunFrame();
        otherLoop.Draw();
        SDL_Surface* drawn = other.value()->Surface();
        EXPECT_LT(DifferingShare(portrait, drawn, c.dx, c.dy), 0.004);
        const SDL_Color bar = PixelOf(drawn, static_cast<int>(c.bar.x), static_cast<int>(c.bar.y));
        EXPECT_EQ(bar.r + bar.g + bar.b, 0);
        EXPECT_EQ(engine::PointerDispatcher::TargetAt(app->GetScene(), c.bar).hit, nullptr);
        CameraFit& fit = Only<CameraFit>();
        EXPECT_FLOAT_EQ(fit.screenWidthUnits, 1080);
        EXPECT_NEAR(fit.screenHeightUnits, 1920, 0.01);
    }
    // On the wide screen a tap lands where the drawing shows the button.
    auto wide = engine::HeadlessBackend::Create({.size = {1000, 960}});
    ASSERT_TRUE(wide.ok()) << wide.error();
    engine::FrameLoop wideLoop(*wide.value(), app->GetScene(), clock);
    engine::ScriptDriver wideDriver(wideLoop, driverOutput);
    const engine::PixelRect accept = engine::PlacementOf(FindButton("Accept")->GetGameObject()).rect;
    EXPECT_GE(accept.x, 230);
    ASSERT_TRUE(wideDriver.RunLine("tap Accept").ok());
    ASSERT_TRUE(wideDriver.RunLine("wait 0.5").ok());
    EXPECT_THAT(DialogTitles(), ::testing::Contains("Welcome!"));
}

TEST_F(SmallComponentsTest, GuideCountersShowTheSavedCounts) {
    WriteConsentedSave();
    Launch();
    Controller().Menu().ShowUserGuide();
    Controller().Screen().userGuideScrollView->SetActive(true);
    Frames(1);
    DebugPanel& panel = Only<DebugPanel>();
    EXPECT_TRUE(panel.GetGameObject().ActiveInHierarchy());  // the fixture turns debug lines on
    EXPECT_EQ(panel.timesLaunchedTMP->Text(), "Times launched: " + std::to_string(Saved().timesLaunched));
    EXPECT_EQ(panel.timesPausedTMP->Text(), "Times paused: 0");
    Saved().timesNotified = 7;
    Frames(1);
    EXPECT_EQ(panel.timesNotifiedTMP->Text(), "Times notified: 7");
}

// The in-app guide names controls by their captions: each one it names is a control of the app
// (some only show later: the code dialog's, the offline band's RETRY).
TEST_F(SmallComponentsTest, TheUserGuideNamesOnlyControlsTheAppHas) {
    WriteConsentedSave();
    ServeCodes();
    Launch();
    engine::GameObject* guide =
        app->GetScene().Find("Canvas/CodeArea/UserGuideScrollView/UserGuideContent/UserGuideText");
    ASSERT_NE(guide, nullptr);
    const std::string text = guide->GetComponent<engine::Label>()->VisibleText();
    std::set<std::string> captions;
    for (engine::Label* label : app->GetScene().FindComponents<engine::Label>(engine::Include::Inactive)) {
        captions.insert(label->VisibleText());
    }
    const std::regex named(R"(\b[A-Z]{2,}(?: (?:&|[A-Z]{2,}))*\b)");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator();
         ++it) {
        names.push_back(it->str());
        EXPECT_TRUE(captions.contains(it->str()))
            << "the guide names " << it->str() << ", which no control shows";
    }
    EXPECT_GE(names.size(), 5u) << text;
    EXPECT_EQ(text.find("in the menu"), std::string::npos) << "the switches sit above the list";
}

}  // namespace
}  // namespace kftest
