// One frame of a 1,000-row code list drawn headless: every row is a rounded tappable panel with
// eight labels, one of which (the countdown) changes every frame. The rows sit in a masked scroll
// view, so only those in view are drawn; a second case puts every row on the screen at once to
// show what culling saves. Reported as milliseconds per frame and as a share of a 60 Hz frame.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Canvas.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"
#include "engine/gfx/FontCache.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/PointerDispatcher.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/SceneRenderer.h"
#include "engine/ui/ScrollView.h"

namespace {

// Builds one fixed scene per benchmark call and times two phases of each iteration apart: stepping
// the runner, which updates the countdowns, and drawing the scene through the headless backend.
// Both cases share one constructor and one loop and differ only in the vertical position of the
// rows. The constructor already steps and draws one frame, which keeps the first frame's work out
// of the measurement. Stepping comes before drawing, so a drawing shows the countdown text just
// written.
constexpr int kRows = 1000;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;
constexpr float kRowHeight = 300;

// Starts from this source file's path as the compiler saw it, so the working directory doesn't
// matter if that path was absolute. The ".." parts are folded as text, without checking that the
// font exists.
std::string FontPath(const char* file) {
    return (std::filesystem::path(__FILE__).parent_path() / "../../assets/fonts" / file)
        .lexically_normal()
        .string();
}

// Rewrites its label every frame, as a code row's countdown does once a second.
class Countdown : public engine::Component {
public:
    // Must be set before the first frame runs, as Update uses it without a null check.
    engine::Label* label = nullptr;
    int frames = 0;

protected:
    void Update() override {
        ++frames;
        // Both parts come from the frame count, not from a clock: frame 3661 gives "1 hours, 1
        // seconds". The remainder changes with each frame, so two frames in a row never set the
        // same text.
        label->SetText(std::to_string(frames / 3600) + " hours, " + std::to_string(frames % 60) + " seconds");
    }
};

// Anchors and pivot sit at the row's top left corner, so x counts from its left edge and a
// negative y goes down from its top. The returned reference lets the caller style the label or
// keep its address.
engine::Label& AddLabel(engine::GameObject& row, const char* name, std::string text, float x, float y,
                        float w, float size) {
    engine::GameObject& object = row.CreateChild(name);
    engine::RectTransform& rect = object.GetTransform();
    rect.SetAnchors({0, 1}, {0, 1});
    rect.SetPivot({0, 1});
    rect.SetAnchoredPosition({x, y});
    rect.SetSizeDelta({w, 60});
    auto& label = object.AddComponent<engine::Label>(std::move(text), size);
    label.SetColor(engine::Color::Hex(0x202833));
    label.SetWrapping(engine::TextWrapping::NoWrap);
    return label;
}

enum class Placement { ScrolledList, AllOnScreen };

struct ListScene {
    engine::Scene scene;
    engine::ManualClock clock;
    // Built from the scene and the clock, so both must stay declared above it: members are
    // initialised in declaration order.
    engine::Runner runner{scene, clock};
    std::unique_ptr<engine::FontCache> fonts;
    std::unique_ptr<engine::HeadlessBackend> backend;

    explicit ListScene(Placement placement) {
        fonts = std::move(
                    engine::FontCache::Create({FontPath("DejaVuSans.ttf"), FontPath("DejaVuSans-Bold.ttf")}))
                    .value();
        backend = std::move(engine::HeadlessBackend::Create({{540, 960}, "bench"})).value();
        scene.GetServices().Provide<engine::FontCache>(*fonts);
        scene.GetScreen().SetSize(540, 960);
        engine::GameObject& canvas = scene.CreateObject("Canvas");
        canvas.AddComponent<engine::Canvas>();
        canvas.AddComponent<engine::PointerDispatcher>();
        engine::GameObject& viewport = canvas.CreateChild("Viewport");
        // The anchors stretch the viewport over the canvas; the offsets then take 200 units off
        // its bottom and its top.
        viewport.GetTransform().SetAnchors({0, 0}, {1, 1});
        viewport.GetTransform().SetOffsetMin({0, 200});
        viewport.GetTransform().SetOffsetMax({0, -200});
        viewport.AddComponent<engine::Image>(engine::Color::Hex(0x1B2330));
        viewport.AddComponent<engine::RectMask>();
        auto& scroll = viewport.AddComponent<engine::ScrollView>();
        engine::GameObject& content = viewport.CreateChild("Content");
        content.GetTransform().SetAnchors({0, 1}, {1, 1});
        content.GetTransform().SetPivot({0.5F, 1});
        // The height is 300 * 1000 = 300000 units in both placements, so the scroll view gets the
        // same content size either way.
        content.GetTransform().SetSizeDelta({0, kRowHeight * kRows});
        scroll.SetContent(&content.GetTransform());
        for (int i = 0; i < kRows; ++i) {
            engine::GameObject& row = content.CreateChild("Row");
            engine::RectTransform& rect = row.GetTransform();
            rect.SetAnchors({0, 1}, {1, 1});
            rect.SetPivot({0.5F, 1});
            // The width is the content's less 40, which leaves 20 on each side because the pivot
            // is centred.
            rect.SetSizeDelta({-40, kRowHeight - 20});
            // In the list, row 7 lies at -300 * 7 - 10 = -2110. On the screen its slot is 7 % 5 =
            // 2, so it lies at -610, and 200 rows share each slot. The 10 centres the 280-high
            // panel in its 300.
            float y = placement == Placement::ScrolledList ? -kRowHeight * static_cast<float>(i) - 10
                                                           : -static_cast<float>(i % 5) * kRowHeight - 10;
            rect.SetAnchoredPosition({0, y});
            row.AddComponent<engine::Image>(engine::Color::Hex(0xF4F6FA), 28);
            row.AddComponent<engine::Button>();
            std::string n = std::to_string(i);
            AddLabel(row, "Code", "ABCDE-FGHIJ-KLMNO-PQRST-" + n, 30, -20, 700, 52)
                .SetFontStyle(engine::FontStyle::Bold);
            AddLabel(row, "Reward", "3 Golden Keys", 30, -90, 500, 40);
            AddLabel(row, "Platform", "Platform: Universal", 30, -150, 500, 34);
            AddLabel(row, "Game", "Game: BL3", 30, -200, 500, 34);
            AddLabel(row, "Discovery", "Found 12/05/2024", 560, -90, 480, 34);
            AddLabel(row, "Expiry", "Expiry: 31/12/2024", 560, -150, 480, 34);
            AddLabel(row, "Status", "Valid", 860, -20, 160, 40);
            // The text starts empty and is filled by the first Update, in the warm-up frame below.
            row.AddComponent<Countdown>().label = &AddLabel(row, "Remaining", "", 560, -200, 480, 34);
        }
        runner.RunFrame();
        Render();
    }

    engine::RenderStats Render() {
        return engine::RenderScene(scene, backend->BeginDraw(), engine::Color::Hex(0x000000));
    }
};

void RunFrames(benchmark::State& state, Placement placement) {
    using SteadyClock = std::chrono::steady_clock;
    ListScene list(placement);
    engine::RenderStats stats;
    SteadyClock::duration stepping{};
    SteadyClock::duration drawing{};
    for (auto _ : state) {
        auto t0 = SteadyClock::now();
        list.runner.RunFrame();
        auto t1 = SteadyClock::now();
        // Overwritten on each pass, so the drawn and culled counters describe the last frame, not
        // a sum.
        stats = list.Render();
        auto t2 = SteadyClock::now();
        stepping += t1 - t0;
        drawing += t2 - t1;
    }
    auto perFrame = [&](SteadyClock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
    };
    double ms = perFrame(stepping + drawing);
    state.counters["ms_per_frame"] = ms;
    state.counters["step_ms"] = perFrame(stepping);
    state.counters["draw_ms"] = perFrame(drawing);
    // A frame of 5 ms gives 100 * 5 / 16.67, about 30 percent.
    state.counters["budget_pct"] = 100.0 * ms / kFrameBudgetMs;
    state.counters["graphics_drawn"] = stats.drawn;
    state.counters["graphics_culled"] = stats.culled;
}

// Update, layout and drawing of the list as it scrolls: rows out of view are culled.
void BM_ListFrameWithRendering(benchmark::State& state) {
    RunFrames(state, Placement::ScrolledList);
}

// The same rows stacked on the screen five deep, so every one of them is drawn.
void BM_ListFrameEveryRowDrawn(benchmark::State& state) {
    RunFrames(state, Placement::AllOnScreen);
}

}  // namespace

BENCHMARK(BM_ListFrameWithRendering)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFrameEveryRowDrawn)->Unit(benchmark::kMillisecond);
