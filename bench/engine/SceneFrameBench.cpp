// One frame of a scene shaped like the code list: a canvas, a scrolled content object and 1,000
// rows, each with a few labelled children and components that change every frame, as countdown
// rows do. Reported as milliseconds per frame and as a share of a 60 Hz frame (16.7 ms).
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/core/Canvas.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"

namespace {

constexpr int kRows = 1000;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// Stands in for a label: holds a text that its row rewrites.
class TextHolder : public engine::Component {
public:
    std::string text;
};

// Rewrites its row's countdown every frame, like a code row.
class Countdown : public engine::Component {
public:
    TextHolder* target = nullptr;
    int seconds = 0;

protected:
    void Update() override {
        ++seconds;
        target->text = std::to_string(seconds / 3600) + "h " + std::to_string(seconds % 60) + "s";
    }
};

// Nudges its object each frame so layout has work to do.
class Wobble : public engine::Component {
public:
    bool moveEveryFrame = false;

protected:
    void Update() override {
        if (moveEveryFrame) {
            engine::Vec2 p = GetTransform().AnchoredPosition();
            GetTransform().SetAnchoredPosition({p.x, p.y + 0.001F});
        }
    }
};

engine::Template RowTemplate(bool moveEveryFrame) {
    return engine::Template("Row", [moveEveryFrame](engine::GameObject& parent) -> engine::GameObject& {
        engine::GameObject& row = parent.CreateChild("Row");
        row.GetTransform().SetAnchors({0, 1}, {1, 1});
        row.GetTransform().SetPivot({0.5F, 1});
        row.GetTransform().SetSizeDelta({0, 300});
        const char* labels[] = {"Code", "Reward", "Expiry", "TimeRemaining"};
        TextHolder* last = nullptr;
        for (const char* name : labels) {
            engine::GameObject& label = row.CreateChild(name);
            label.GetTransform().SetAnchors({0, 0}, {1, 1});
            last = &label.AddComponent<TextHolder>();
        }
        auto& countdown = row.AddComponent<Countdown>();
        countdown.target = last;
        row.AddComponent<Wobble>().moveEveryFrame = moveEveryFrame;
        return row;
    });
}

void BuildList(engine::Scene& scene, bool moveEveryFrame) {
    engine::GameObject& canvas = scene.CreateObject("Canvas");
    canvas.AddComponent<engine::Canvas>();
    engine::GameObject& content = canvas.CreateChild("Content");
    content.GetTransform().SetAnchors({0, 1}, {1, 1});
    content.GetTransform().SetPivot({0.5F, 1});
    engine::Template row = RowTemplate(moveEveryFrame);
    float y = -10;
    for (int i = 0; i < kRows; ++i) {
        engine::GameObject& instance = scene.Instantiate(row, content);
        instance.GetTransform().SetLocalPosition({0, y, 0});
        y -= 310;
    }
    content.GetTransform().SetSizeDelta({0, -y});
}

void RunFrames(benchmark::State& state, bool moveEveryFrame) {
    engine::Scene scene;
    engine::ManualClock time;
    engine::Runner runner(scene, time);
    scene.Load([moveEveryFrame](engine::Scene& s) { BuildList(s, moveEveryFrame); });
    runner.RunFrame();  // Starts
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        runner.RunFrame();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() /
                static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = ms;
    state.counters["budget_pct"] = 100.0 * ms / kFrameBudgetMs;
}

// Every row updates its text; nothing moves, so the layout stays clean.
void BM_FrameUpdateOnly(benchmark::State& state) {
    RunFrames(state, false);
}
// Every row moves a little, so the whole scene is laid out again each frame.
void BM_FrameUpdateAndLayout(benchmark::State& state) {
    RunFrames(state, true);
}

// Rebuilding the list: destroy 1,000 rows and instantiate 1,000 new ones in one frame.
void BM_RebuildList(benchmark::State& state) {
    engine::Scene scene;
    engine::ManualClock time;
    engine::Runner runner(scene, time);
    scene.Load([](engine::Scene& s) { BuildList(s, false); });
    engine::Template row = RowTemplate(false);
    runner.RunFrame();
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        engine::GameObject& content = *scene.Find("Canvas/Content");
        for (std::size_t i = 0; i < content.ChildCount(); ++i) {
            scene.Destroy(content.GetChild(i));
        }
        for (int i = 0; i < kRows; ++i) {
            scene.Instantiate(row, content).GetTransform().SetLocalPosition({0, -10.0F - 310.0F * i, 0});
        }
        runner.RunFrame();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() /
                static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = ms;
    state.counters["budget_pct"] = 100.0 * ms / kFrameBudgetMs;
}

}  // namespace

BENCHMARK(BM_FrameUpdateOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUpdateAndLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildList)->Unit(benchmark::kMillisecond);
