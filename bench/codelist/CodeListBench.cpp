// From a reply of 100 or 50,000 codes to the list on screen. The code list at 1,000 codes, on the
// real row templates: a rebuild (sort, destroy the old rows,
// place and set up new ones, and the frame that finishes the swap), one frame of countdowns with
// every row's text changing, and one frame rendered headless with the countdowns changing.
// Reported as milliseconds and as a share of a 60 Hz frame (16.7 ms).
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/screen/CodeListView.h"
#include "app/screen/CodeRowTemplates.h"
#include "app/screen/ShiftCodeOrder.h"
#include "app/service/ServiceReplies.h"
#include "app/ui/ScreenParts.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Canvas.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"
#include "engine/gfx/FontCache.h"
#include "engine/ui/SceneRenderer.h"

namespace {

using std::chrono::hours;
using std::chrono::minutes;

constexpr int kCodes = 1000;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// A screen holding only the list: canvas, scroll view with its mask, content and rows.
class ListScreen;

// The screen's side of the list, as the controller would answer it: the rebuild and the clock.
class ListHost final : public kf::CodeListHost {
public:
    explicit ListHost(ListScreen& screen) : screen_(screen) {}
    kf::SavedData& Saved() override;
    kf::AdminMode ListAdminMode() const override { return kf::AdminMode::Off; }
    common::DateTime Now() const override;
    void DisplayShiftCodes() override;
    void SaveData() override {}
    void PlayClickSound() override {}
    void ShowCodeDialog(std::shared_ptr<const kf::ShiftCode>) override {}
    void ShowNewCodeDialog() override {}
    void ShowAdminNotificationDialog() override {}
    kf::InterstitialRequests* Ads() override { return nullptr; }

private:
    ListScreen& screen_;
};

class ListScreen {
public:
    ListScreen() : runner_(scene_, time_) {
        const common::DateTime start = *common::ParseDateText("15/06/2022 12:00:00");
        now_ = start;
        for (int i = 0; i < kCodes; ++i) {
            auto code = std::make_shared<kf::ShiftCode>();
            code->SetCode("CODE" + std::to_string(10000 + i) + "-FGHIJ-KLMNO-PQRST-UVWXY");
            code->SetReward(i % 3 == 0 ? "3 Golden Keys" : "Diamond Key");
            code->SetPlatform("Universal");
            code->SetGame("Borderlands 3");
            code->SetDiscoveryDateTime(start - hours{i});
            if (i % 10 == 9) {
                code->SetNeverExpires(true);
            } else {
                code->SetExpiryDateTime(start + minutes{37 * (i + 1)});
            }
            codes_.push_back(std::move(code));
        }
        saved_.showUsedSwitch = true;
        saved_.showExpiredSwitch = true;
        for (int i = 0; i < kCodes; i += 7) {
            saved_.usedCodes.push_back(codes_[static_cast<std::size_t>(i)]->Code());
        }

        engine::GameObject& canvas = scene_.CreateObject("Canvas");
        canvas.AddComponent<engine::Canvas>();
        engine::GameObject& content = *kf::parts::AddScrollView(canvas, "Viewport", "Content").content;

        kf::SceneSettings settings;
        settings.shiftCodePanelSetter.gradient = {{0.0f, {0.9f, 0.2f, 0.2f, 1}},
                                                  {1.0f, {0.4f, 0.7f, 0.4f, 1}}};
        view_ = std::make_unique<kf::CodeListView>(
            content, kf::MakeCodeRowTemplates(settings.shiftCodePanelSetter, settings.codeListTheme),
            kf::CodeListLayout{24, 240}, host_);
    }

    void DisplayShiftCodes() {
        kf::SortShiftCodes(codes_, kf::SortOrder::ByGroup, now_);
        view_->DisplayShiftCodes(codes_);
    }
    void DisplayNothing() { view_->DisplayShiftCodes({}); }
    void SetCodes(kf::ShiftCodeList codes) { codes_ = std::move(codes); }
    // Fonts and a headless 540 x 960 back end for drawing the list, the screen sized to it.
    struct DrawingParts {
        std::unique_ptr<engine::FontCache> fonts;
        std::unique_ptr<engine::HeadlessBackend> backend;
    };
    std::optional<DrawingParts> MakeDrawing() {
        auto fonts = engine::FontCache::Create(
            {KEYFINCH_ASSET_DIR "/fonts/DejaVuSans.ttf", KEYFINCH_ASSET_DIR "/fonts/DejaVuSans-Bold.ttf"});
        auto backend = engine::HeadlessBackend::Create({});
        if (!fonts.ok() || !backend.ok()) {
            return std::nullopt;
        }
        scene_.GetServices().Provide(*fonts.value());
        scene_.GetScreen().SetSize(backend.value()->Size().w, backend.value()->Size().h);
        return DrawingParts{std::move(fonts).value(), std::move(backend).value()};
    }
    kf::SavedData& Saved() { return saved_; }
    common::DateTime Now() const { return now_; }
    void Tick(std::chrono::seconds step) { now_ += step; }
    void RunFrame() { runner_.RunFrame(); }
    engine::Scene& Scene() { return scene_; }

private:
    engine::Scene scene_;
    engine::ManualClock time_;
    engine::Runner runner_;
    kf::SavedData saved_;
    kf::ShiftCodeList codes_;
    common::DateTime now_;
    ListHost host_{*this};
    std::unique_ptr<kf::CodeListView> view_;
};

kf::SavedData& ListHost::Saved() {
    return screen_.Saved();
}
common::DateTime ListHost::Now() const {
    return screen_.Now();
}
void ListHost::DisplayShiftCodes() {
    screen_.DisplayShiftCodes();
}

void Report(benchmark::State& state, std::chrono::steady_clock::duration total) {
    const double ms =
        std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = ms;
    state.counters["budget_pct"] = 100.0 * ms / kFrameBudgetMs;
}

// DisplayShiftCodes over 1,000 codes, the rows near the viewport set up (a refetch, a switch, a mark), then
// the frame that follows.
void BM_RebuildList(benchmark::State& state) {
    ListScreen screen;
    screen.DisplayShiftCodes();
    screen.RunFrame();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        screen.DisplayShiftCodes();
        screen.RunFrame();
        total += std::chrono::steady_clock::now() - begin;
    }
    Report(state, total);
}

// The first list after start: 1,000 rows made from the template where only the placeholder was.
void BM_BuildListFromEmpty(benchmark::State& state) {
    ListScreen screen;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        screen.DisplayNothing();
        screen.RunFrame();
        const auto begin = std::chrono::steady_clock::now();
        screen.DisplayShiftCodes();
        screen.RunFrame();
        total += std::chrono::steady_clock::now() - begin;
    }
    Report(state, total);
}

// One frame in which every row's countdown changes (the clock moves a second per frame).
void BM_CountdownFrame(benchmark::State& state) {
    ListScreen screen;
    screen.DisplayShiftCodes();
    screen.RunFrame();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        screen.Tick(std::chrono::seconds{1});
        const auto begin = std::chrono::steady_clock::now();
        screen.RunFrame();
        total += std::chrono::steady_clock::now() - begin;
    }
    Report(state, total);
}

// Drawing one frame of the list into the headless back end's 540 x 960 surface, countdowns
// changing every frame, so the rows in view lay out and render their countdown text anew.
void BM_RenderListFrame(benchmark::State& state) {
    ListScreen screen;
    auto drawing = screen.MakeDrawing();
    if (!drawing) {
        state.SkipWithError("no fonts or back end");
        return;
    }
    engine::HeadlessBackend& backend = *drawing->backend;
    screen.DisplayShiftCodes();
    screen.RunFrame();
    engine::RenderStats stats;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        screen.Tick(std::chrono::seconds{1});
        screen.RunFrame();
        const auto begin = std::chrono::steady_clock::now();
        stats = engine::RenderScene(screen.Scene(), backend.BeginDraw(), engine::colors::Black);
        total += std::chrono::steady_clock::now() - begin;
    }
    Report(state, total);
    state.counters["drawn"] = stats.drawn;
    state.counters["culled"] = stats.culled;
    state.counters["walked"] = stats.objects;
}

// A code service reply of `count` codes, as the server writes it.
std::string ReplyText(int count) {
    std::string text = R"({"statusCode":200,"success":true,"messages":[],"data":{"shiftCodes":[)";
    for (int i = 0; i < count; ++i) {
        text += fmt::format(
            R"({}{{"id":{},"code":"{:05d}-AAAAA-BBBBB-CCCCC-DDDDD","reward":"3 Golden Keys",)"
            R"("platform":"Universal","game":"Borderlands 3","discovery":"05\/03\/2021 17:{:02d}:00",)"
            R"("expiry":{}}})",
            i == 0 ? "" : ",", i + 1, i, i % 60, i % 3 == 0 ? "null" : R"("05\/03\/2031 17:00:00")");
    }
    return text + "]}}";
}

// From the reply's bytes to the list on screen: reading the reply, sorting, the rebuild, the frame
// that follows and the frame drawn headless, for a list of 100 codes (the reference) and one of
// 50,000. budget_pct is the share of the second the list may take to show after its reply.
void BM_ReplyToListOnScreen(benchmark::State& state) {
    const std::string reply = ReplyText(static_cast<int>(state.range(0)));
    ListScreen screen;
    auto drawing = screen.MakeDrawing();
    if (!drawing) {
        state.SkipWithError("no fonts or back end");
        return;
    }
    engine::HeadlessBackend& backend = *drawing->backend;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        screen.DisplayNothing();
        screen.RunFrame();
        const auto begin = std::chrono::steady_clock::now();
        auto codes = kf::ParseCodeListReply(reply);
        if (!codes.ok()) {
            state.SkipWithError("the reply did not read");
            return;
        }
        screen.SetCodes(std::move(codes).value());
        screen.DisplayShiftCodes();
        screen.RunFrame();
        engine::RenderScene(screen.Scene(), backend.BeginDraw(), engine::colors::Black);
        total += std::chrono::steady_clock::now() - begin;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    state.counters["ms_to_list"] = ms;
    state.counters["budget_pct"] = 100.0 * ms / 1000.0;
    state.counters["reply_mb"] = static_cast<double>(reply.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_ReplyToListOnScreen)->Arg(100)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildListFromEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountdownFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderListFrame)->Unit(benchmark::kMillisecond);
