// CPU share of the Keyfinch window, at rest on the code list and during a wheel scroll, beside a
// bare SDL2 window that only waits for events, in one run; the same window drawing every frame
// (the loop before it learnt to rest) is measured too, for scale. Each window runs its loop on the
// main thread while a feeder thread waits, measures this process's CPU time (getrusage) over a
// stretch of wall time, pushes wheel events for the scroll, and closes the window.
// Needs an X display (xvfb-run -a) and a code service; run_window_rest.sh provides both.
#include <sys/resource.h>

#include <SDL.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "KeyfinchWindowSetUp.h"
#include "app/screen/AppManager.h"
#include "app/screen/CodeListController.h"
#include "app/screen/KeyfinchApp.h"
#include "engine/backend/FrameLoop.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/RealClock.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kWidth = 540;
constexpr int kHeight = 960;

struct Timing {
    double warmUp = 4;   // seconds before the rest is measured: start-up and the code list's fetch
    double measure = 8;  // seconds of each measurement
};

struct Shares {
    double rest = 0;  // CPU seconds per wall second (1 = one core)
    double scroll = 0;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU share of this process while `during` runs for `seconds` of wall time.
double ShareOver(double seconds, const std::function<void(Steady::time_point)>& during) {
    const double cpu0 = CpuSeconds();
    const auto wall0 = Steady::now();
    const auto end =
        wall0 + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    during(end);
    const double wall = std::chrono::duration<double>(Steady::now() - wall0).count();
    return (CpuSeconds() - cpu0) / wall;
}

// The feeder: rest, then a wheel scroll over the list's middle at 60 notches a second (down and
// up by turns, so it stays within the list), then closing the window.
Shares Feed(Uint32 windowId, const Timing& timing) {
    std::this_thread::sleep_for(std::chrono::duration<double>(timing.warmUp));
    Shares shares;
    shares.rest =
        ShareOver(timing.measure, [](Steady::time_point end) { std::this_thread::sleep_until(end); });
    shares.scroll = ShareOver(timing.measure, [windowId](Steady::time_point end) {
        auto next = Steady::now();
        for (int i = 0; Steady::now() < end; ++i) {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = windowId;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            e.wheel.y = (i / 30) % 2 == 0 ? -1 : 1;
            e.wheel.preciseY = static_cast<float>(e.wheel.y);
            e.wheel.mouseX = kWidth / 2;
            e.wheel.mouseY = kHeight * 2 / 3;
            SDL_PushEvent(&e);
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    });
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    return shares;
}

// The reference: a window that shows one filled surface and only waits for events.
common::Result<Shares> BareWindow(const Timing& timing) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return common::Error{fmt::format("video: {}", SDL_GetError())};
    }
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return common::Error{fmt::format("window: {}", SDL_GetError())};
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x20, 0x28, 0x30));
    SDL_UpdateWindowSurface(window);
    Shares shares;
    std::thread feeder([&] { shares = Feed(SDL_GetWindowID(window), timing); });
    SDL_Event e;
    while (SDL_WaitEvent(&e) != 0 && e.type != SDL_QUIT) {
    }
    feeder.join();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return shares;
}

struct AppRun {
    Shares shares;
    std::size_t rows = 0;
};

common::Result<AppRun> KeyfinchWindow(const Timing& timing, engine::DrawPolicy draw) {
    auto made = kfbench::ReturningUserOptions("keyfinch-rest");
    if (!made) {
        return common::Error{made.error()};
    }
    kf::KeyfinchAppOptions options = std::move(made).value();
    const std::filesystem::path dataDir = options.dataDir;

    AppRun run;
    {
        auto window = kfbench::OpenKeyfinchWindow(std::move(options), {kWidth, kHeight}, draw);
        if (!window) {
            return common::Error{window.error()};
        }
        kfbench::KeyfinchWindow& open = *window.value();
        std::thread feeder([&] { run.shares = Feed(SDL_GetWindowID(open.backend->Window()), timing); });
        open.loop->RunUntilQuit();
        feeder.join();
        // The codes on the list (only those near the viewport have rows built).
        run.rows = open.app->Controller() != nullptr ? open.app->Controller()->List().ShiftCodes().size() : 0;
    }
    std::filesystem::remove_all(dataDir);
    return run;
}

double Seconds(const char* variable, double fallback) {
    const char* text = std::getenv(variable);
    return text != nullptr && *text != '\0' ? std::atof(text) : fallback;
}

}  // namespace

int main() {
    Timing timing;
    timing.measure = Seconds("KEYFINCH_BENCH_SECONDS", timing.measure);

    auto bare = BareWindow(timing);
    if (!bare) {
        fmt::print(stderr, "bare window: {}\n", bare.error());
        return 1;
    }
    auto resting = KeyfinchWindow(timing, engine::DrawPolicy::WhenChanged);
    auto everyFrame = KeyfinchWindow(timing, engine::DrawPolicy::EveryFrame);
    if (!resting || !everyFrame) {
        fmt::print(stderr, "keyfinch window: {}\n", !resting ? resting.error() : everyFrame.error());
        return 1;
    }
    if (resting->rows == 0 || everyFrame->rows == 0) {
        fmt::print(stderr, "the code list stayed empty: is the code service configured and up?\n");
        return 1;
    }

    // A bare window at rest uses next to nothing, so the rest is compared in percentage points;
    // the scroll, where both work, as a ratio.
    auto percent = [](double share) { return fmt::format("{:.2f}%", share * 100); };
    fmt::print("CPU share of one core, {:.0f} s each ({} codes on the list)\n", timing.measure,
               resting->rows);
    fmt::print("{:<36} {:>9} {:>12} {:>9} {:>9}\n", "window", "at rest", "above bare", "scroll", "vs bare");
    auto row = [&](const char* name, const Shares& s) {
        fmt::print("{:<36} {:>9} {:>12} {:>9} {:>8.1f}x\n", name, percent(s.rest),
                   fmt::format("{:+.2f} pts", (s.rest - bare->rest) * 100), percent(s.scroll),
                   bare->scroll > 0 ? s.scroll / bare->scroll : 0.0);
    };
    row("bare SDL2 window, waits for events", *bare);
    row("Keyfinch, draws when changed", resting->shares);
    row("Keyfinch, draws every frame", everyFrame->shares);
    if (everyFrame->shares.rest > 0) {
        fmt::print("at rest, drawing when changed costs {:.3f}x of drawing every frame\n",
                   resting->shares.rest / everyFrame->shares.rest);
    }
    return 0;
}
