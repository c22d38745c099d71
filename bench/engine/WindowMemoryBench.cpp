// Resident memory of the Keyfinch window with the code list, beside a bare SDL2 + SDL2_ttf window,
// one window per process (run_window_memory.sh runs them by turns and prints the ratios):
//   window_memory_bench bare   a window with one filled surface and a line of text, nothing else
//   window_memory_bench app    the Keyfinch window on the code list, from the configured service
// Each prints one line: "rss_start_kib rss_scrolled_kib built_rows max_frame_ms mean_frame_ms".
// The app's figures are taken at rest once the list is on screen, and again at rest after the
// wheel scrolled the list down by 1,000 rows (the frame times are those of that scroll); the bare
// window takes its two figures at rest, with the same wheel events between them.
// Needs an X display (xvfb-run -a) and, for `app`, a code service with at least 1,001 codes.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "KeyfinchWindowSetUp.h"
#include "app/screen/AppManager.h"
#include "app/screen/CodeListController.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "engine/backend/FrameLoop.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/RealClock.h"
#include "engine/ui/ScrollView.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kWidth = 540;
constexpr int kHeight = 960;
constexpr int kScrolledRows = 1000;
constexpr double kRestSeconds = 2;          // at rest before each figure: lazy work settles
constexpr double kListTimeoutSeconds = 60;  // for the list to arrive

struct Figures {
    long startKib = 0;
    long scrolledKib = 0;
    std::size_t builtRows = 0;
    double maxFrameMs = 0;
    double meanFrameMs = 0;
};

long ResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void PushWheel(Uint32 windowId, float notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = windowId;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.y = static_cast<Sint32>(notches);
    e.wheel.preciseY = notches;
    e.wheel.mouseX = kWidth / 2;
    e.wheel.mouseY = kHeight * 2 / 3;
    SDL_PushEvent(&e);
}

// Each frame, a wheel event of this many notches: about three rows a frame.
constexpr float kNotchesPerFrame = -10;

common::Result<Figures> BareWindow() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0 || TTF_Init() != 0) {
        return common::Error{fmt::format("video or fonts: {}", SDL_GetError())};
    }
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    TTF_Font* regular = TTF_OpenFont(KEYFINCH_ASSET_DIR "/fonts/DejaVuSans.ttf", 30);
    TTF_Font* bold = TTF_OpenFont(KEYFINCH_ASSET_DIR "/fonts/DejaVuSans-Bold.ttf", 30);
    if (window == nullptr || regular == nullptr || bold == nullptr) {
        return common::Error{fmt::format("window or fonts: {}", SDL_GetError())};
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x20, 0x28, 0x30));
    for (TTF_Font* font : {regular, bold}) {
        SDL_Surface* text =
            TTF_RenderUTF8_Blended(font, "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY", {255, 255, 255, 255});
        SDL_Rect at{20, font == regular ? 20 : 80, 0, 0};
        SDL_BlitSurface(text, nullptr, surface, &at);
        SDL_FreeSurface(text);
    }
    SDL_UpdateWindowSurface(window);

    const auto pump = [](double seconds, const std::function<void()>& eachFrame) {
        const auto end = Steady::now() +
                         std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
        while (Steady::now() < end) {
            eachFrame();
            SDL_Event e;
            while (SDL_PollEvent(&e) != 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    };
    Figures figures;
    pump(kRestSeconds, [] {});
    figures.startKib = ResidentKib();
    const Uint32 id = SDL_GetWindowID(window);
    pump(1, [id] { PushWheel(id, kNotchesPerFrame); });
    pump(kRestSeconds, [] {});
    figures.scrolledKib = ResidentKib();
    TTF_CloseFont(regular);
    TTF_CloseFont(bold);
    SDL_DestroyWindow(window);
    TTF_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return figures;
}

common::Result<Figures> KeyfinchWindow() {
    auto made = kfbench::ReturningUserOptions("keyfinch-memory");
    if (!made) {
        return common::Error{made.error()};
    }
    kf::KeyfinchAppOptions options = std::move(made).value();
    const std::filesystem::path dataDir = options.dataDir;
    Figures figures;
    common::Status outcome = common::Status::Ok();
    {
        auto window = kfbench::OpenKeyfinchWindow(std::move(options), {kWidth, kHeight},
                                                  engine::DrawPolicy::WhenChanged);
        if (!window) {
            return common::Error{window.error()};
        }
        kfbench::KeyfinchWindow& open = *window.value();
        auto& app = open.app;
        engine::FrameLoop& loop = *open.loop;
        engine::RealClock& clock = open.clock;
        const Uint32 id = SDL_GetWindowID(open.backend->Window());

        // Frames as the window runs them (resting while nothing changes), until `done` or the
        // deadline; the time of each frame goes to `frameMs` when given.
        const auto run = [&](double seconds, const std::function<bool()>& done,
                             std::vector<double>* frameMs = nullptr) {
            const auto end = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                                 std::chrono::duration<double>(seconds));
            auto next = Steady::now();
            while (Steady::now() < end && !done()) {
                const auto begin = Steady::now();
                loop.RunFrame();
                if (frameMs != nullptr) {
                    frameMs->push_back(
                        std::chrono::duration<double, std::milli>(Steady::now() - begin).count());
                }
                if (const double rest = loop.RestSeconds(); rest > 0 && frameMs == nullptr) {
                    clock.AllowGap(std::min(rest, 0.05));
                    open.backend->WaitForEvent(std::min(rest, 0.05));
                    next = Steady::now();
                    continue;
                }
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(std::max(next, Steady::now()));
            }
        };
        const auto listed = [&] {
            kf::AppManager* controller = app->Controller();
            return controller != nullptr && controller->List().ShiftCodes().size() > kScrolledRows &&
                   !controller->Screen().loadingPanel->ActiveSelf();
        };
        run(kListTimeoutSeconds, listed);
        if (!listed()) {
            outcome =
                common::Error{"the list did not come: is the code service up with more than 1,000 codes?"};
        } else {
            run(kRestSeconds, [] { return false; });
            figures.startKib = ResidentKib();

            kf::AppManager& controller = *app->Controller();
            auto* scroll =
                controller.Screen().shiftCodesScrollContent->GetParent()->GetComponent<engine::ScrollView>();
            const float target = controller.List().HeightOfCodePanel() * kScrolledRows;
            std::vector<double> frames;
            run(
                kListTimeoutSeconds,
                [&] {
                    if (scroll->ScrollOffset() >= target) {
                        return true;
                    }
                    PushWheel(id, kNotchesPerFrame);
                    return false;
                },
                &frames);
            if (scroll->ScrollOffset() < target) {
                outcome = common::Error{"the wheel did not scroll the list by 1,000 rows"};
            }
            run(kRestSeconds, [] { return false; });
            figures.scrolledKib = ResidentKib();
            figures.builtRows =
                app->GetScene().FindComponents<kf::ShiftCodePanelSetter>(engine::Include::Inactive).size();
            if (!frames.empty()) {
                figures.maxFrameMs = *std::max_element(frames.begin(), frames.end());
                double sum = 0;
                for (double ms : frames) {
                    sum += ms;
                }
                figures.meanFrameMs = sum / static_cast<double>(frames.size());
            }
        }
    }
    std::filesystem::remove_all(dataDir);
    if (!outcome) {
        return common::Error{outcome.error()};
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode != "bare" && mode != "app") {
        fmt::print(stderr, "usage: window_memory_bench bare|app\n");
        return 2;
    }
    auto figures = mode == "bare" ? BareWindow() : KeyfinchWindow();
    if (!figures) {
        fmt::print(stderr, "{} window: {}\n", mode, figures.error());
        return 1;
    }
    fmt::print("{} {} {} {:.2f} {:.2f}\n", figures->startKib, figures->scrolledKib, figures->builtRows,
               figures->maxFrameMs, figures->meanFrameMs);
    return 0;
}
