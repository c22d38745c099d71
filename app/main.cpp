// keyfinch: the app in a window, or headless under the scripted driver.
//   keyfinch                              a 540 x 960 window, real clock, up to 60 frames per second
//                                         (only when the screen changes)
//   keyfinch --headless --script FILE     runs the steps of FILE on a manual clock ("-" or no
//                                         FILE: standard input)
//   keyfinch --headless --screenshot FILE runs a few seconds, saves a PNG and prints the screen
//   keyfinch --window-place left|right    opens the window in the screen's left or right half
// A headless script ends early, with 0, at the step after which the app asked to quit (the back
// key on the list, QUIT); a stderr line names that step when steps remain.
// Exit codes: 0 done; 1 a script step or the screenshot failed; 2 bad command line; 3 the app
// could not start (configuration, data folder, settings, fonts, or no display for the window).
// Errors, warnings and the debug log (debugLogs in the settings, or KEYFINCH_DEBUG=1) go to stderr.
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/model/Log.h"
#include "app/screen/AppOptions.h"
#include "app/screen/KeyfinchApp.h"
#include "app/ui/ScreenColor.h"
#include "engine/audio/SdlAudioOutput.h"
#include "engine/backend/FrameLoop.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/ManualClock.h"
#include "engine/core/RealClock.h"
#include "engine/ui/ScreenDump.h"
#include "engine/ui/ScriptDriver.h"
#include "platform/AssetDir.h"
#include "platform/DesktopAndroidBridge.h"
#include "platform/MemoryClipboard.h"
#include "platform/RecordingUrlOpener.h"
#include "platform/SdlClipboard.h"
#include "platform/SdlUrlOpener.h"
#include "platform/WindowSizeFile.h"
#include "platform/notify/LibnotifyNotifier.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotStart = 3;

struct CommandLine {
    bool headless = false;
    std::optional<std::string> script;
    std::optional<std::string> screenshot;
    double seconds = 3.0;
    bool realtime = false;
    std::optional<std::string> assetDir;
    int width = 540;
    int height = 960;
    bool sizeGiven = false;  // --width or --height: the remembered window size does not apply
    engine::WindowPlace place = engine::WindowPlace::Centre;
};

// The scripted driver's host for headless runs: the frame loop, optionally held back to the wall
// clock so that replies from the network arrive within the script's waits.
class PacedHost final : public engine::ScriptHost {
public:
    PacedHost(engine::FrameLoop& loop, bool realtime) : loop_(loop), realtime_(realtime) {}

    engine::Scene& GetScene() override { return loop_.GetScene(); }
    double FramesPerSecond() const override { return loop_.FramesPerSecond(); }
    common::Status SaveScreenshot(const std::string& path) override { return loop_.SaveScreenshot(path); }
    void Draw() override { loop_.Draw(); }

    void RunFrame() override {
        loop_.RunFrame();
        if (!realtime_) {
            return;
        }
        ++frames_;
        const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(frames_ / FramesPerSecond()));
        std::this_thread::sleep_until(due);
    }

private:
    engine::FrameLoop& loop_;
    bool realtime_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    long frames_ = 0;
};

int Fail(int code, const std::string& message) {
    std::cerr << "keyfinch: " << message << "\n";
    return code;
}

// Everything the app needs from the installation before the screen is built.
common::Result<kf::KeyfinchAppOptions> PrepareOptions(const CommandLine& line) {
    const std::filesystem::path assets =
        platform::FindAssetDir({.chosen = line.assetDir,
                                .executableDir = platform::ExecutableDir(),
                                .installedRelative = KEYFINCH_INSTALLED_ASSETS,
                                .buildTree = KEYFINCH_ASSET_DIR});
    return kf::LoadAppOptions(assets, std::cerr);
}

// The window's icon, beside the fonts.
std::filesystem::path IconFile(const kf::KeyfinchAppOptions& options) {
    return options.environment.assetDir / "icon.png";
}

engine::FrameLoopSettings LoopSettings(const kf::KeyfinchAppOptions& options, engine::DrawPolicy draw) {
    engine::FrameLoopSettings settings;
    settings.background = kf::ToEngineColor(options.environment.settings.appManager.themeDark);
    settings.draw = draw;
    return settings;
}

int RunWindow(const CommandLine& line, kf::KeyfinchAppOptions options) {
    // The window opens at the size it had when the last run ended.
    const platform::WindowSizeFile sizeFile(options.dataDir / platform::WindowSizeFile::kFileName);
    engine::PixelSize size{line.width, line.height};
    if (!line.sizeGiven) {
        const engine::PixelSize least = engine::SdlWindowBackend::kMinimumSize;
        if (const auto remembered = sizeFile.Read({least.w, least.h})) {
            size = {remembered->width, remembered->height};
        }
    }
    // The surface follows the window; the screen's camera keeps the portrait layout letterboxed.
    auto backend = engine::SdlWindowBackend::Create({.size = size, .title = "Keyfinch", .place = line.place});
    if (!backend) {
        return Fail(kExitCannotStart, "window: " + backend.error() + " (--headless runs without a window)");
    }
    platform::SdlUrlOpener opener;
    platform::SdlClipboard clipboard;
    platform::DesktopAndroidBridge bridge(backend.value()->Window(), IconFile(options));
    options.androidBridge = &bridge;
    // Without an audio device the app runs silently.
    auto audio = engine::SdlAudioOutput::Open();
    if (audio) {
        options.audioOutput = audio.value().get();
    } else if (options.environment.settings.appManager.debugLogs || kf::Log::DebugRequested()) {
        // A machine without a sound card is normal (a server, a container): a debug line only.
        spdlog::info("{}; running without sound", audio.error());
    }
    platform::LibnotifyNotifier notifier;  // pushes that arrive while the window is in the background
    options.notifier = &notifier;
    const engine::FrameLoopSettings loopSettings = LoopSettings(options, engine::DrawPolicy::WhenChanged);
    auto app = kf::KeyfinchApp::Create(std::move(options), opener, clipboard);
    if (!app) {
        return Fail(kExitCannotStart, app.error());
    }
    (*app)->Load();
    engine::RealClock clock;
    engine::FrameLoop loop(*backend.value(), (*app)->GetScene(), clock, loopSettings);
    loop.RunUntilQuit();
    const engine::PixelSize last = backend.value()->WindowSize();
    if (const common::Status kept = sizeFile.Write({last.w, last.h}); !kept) {
        spdlog::warn("window size not kept: {}", kept.error());
    }
    return kExitOk;
}

int RunHeadless(const CommandLine& line, kf::KeyfinchAppOptions options) {
    auto backend = engine::HeadlessBackend::Create({.size = {line.width, line.height}, .title = "Keyfinch"});
    if (!backend) {
        return Fail(kExitCannotStart, "headless surface: " + backend.error());
    }
    platform::RecordingUrlOpener opener;
    platform::MemoryClipboard clipboard;
    platform::DesktopAndroidBridge bridge(nullptr, IconFile(options));
    options.androidBridge = &bridge;
    const engine::FrameLoopSettings loopSettings = LoopSettings(options, engine::DrawPolicy::OnRequest);
    auto created = kf::KeyfinchApp::Create(std::move(options), opener, clipboard);
    if (!created) {
        return Fail(kExitCannotStart, created.error());
    }
    kf::KeyfinchApp& app = *created.value();
    app.Load();
    engine::ManualClock clock;
    engine::FrameLoop loop(*backend.value(), app.GetScene(), clock, loopSettings);
    PacedHost host(loop, line.realtime);
    engine::ScriptDriver driver(host, std::cout);
    driver.SetDumpHook([&](std::ostream& out) {
        // What a phone's status bar would show; a window has no place for it.
        if (const std::optional<std::int32_t> color = bridge.StatusBarColor()) {
            out << fmt::format("status bar: #{:08X}\n", static_cast<std::uint32_t>(*color));
        }
        for (const std::string& extra : app.DumpTail(opener.Opened())) {
            out << extra << "\n";
        }
    });

    if (line.screenshot) {
        std::ostringstream steps;
        steps << "wait " << line.seconds << "\nscreenshot " << *line.screenshot << "\ndump\n";
        std::istringstream in(steps.str());
        const common::Status ran = driver.Run(in, "--screenshot");
        return ran ? kExitOk : Fail(kExitFailed, ran.error());
    }
    const common::Status ran =
        !line.script || *line.script == "-" ? driver.Run(std::cin, "stdin") : driver.RunFile(*line.script);
    return ran ? kExitOk : Fail(kExitFailed, ran.error());
}

}  // namespace

int main(int argc, char** argv) {
    // A code service or broker that closes its end mid-write is a failed request, never the end
    // of the app (a shell leaves SIGPIPE at its default; not every write can ask for MSG_NOSIGNAL).
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App cli{"Keyfinch: the current SHiFT codes for Borderlands players"};
    CommandLine line;
    auto* headless =
        cli.add_flag("--headless", line.headless, "run without a window, under the scripted driver");
    cli.add_option(
           "--script", line.script,
           "steps for the scripted driver (see the README); - reads standard input, as does no --script")
        ->needs(headless);
    cli.add_option("--screenshot", line.screenshot,
                   "run a few seconds, save the screen to this PNG and print it")
        ->needs(headless);
    cli.add_option("--seconds", line.seconds, "how long --screenshot runs first (default 3)")
        ->check(CLI::Range(0.0, 600.0));
    cli.add_flag("--realtime", line.realtime,
                 "headless: hold frames to the wall clock, so replies from the network arrive during waits");
    cli.add_option("--assets", line.assetDir,
                   "folder with settings.json and the fonts (default: the installed share/keyfinch)")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--width", line.width, "surface width in pixels")->check(CLI::Range(64, 4096));
    cli.add_option("--height", line.height, "surface height in pixels")->check(CLI::Range(64, 4096));
    const std::map<std::string, engine::WindowPlace> places{{"centre", engine::WindowPlace::Centre},
                                                            {"left", engine::WindowPlace::LeftHalf},
                                                            {"right", engine::WindowPlace::RightHalf}};
    cli.add_option("--window-place", line.place,
                   "where the window opens: centre (default), or centred in the screen's left or right half")
        ->transform(CLI::CheckedTransformer(places, CLI::ignore_case));
    cli.set_version_flag("--version", std::string("keyfinch ") + KEYFINCH_VERSION);
    auto* exclusive = cli.get_option("--screenshot");
    exclusive->excludes(cli.get_option("--script"));

    try {
        cli.parse(argc, argv);
        line.sizeGiven = cli.count("--width") > 0 || cli.count("--height") > 0;
    } catch (const CLI::Success& done) {  // --help, --version
        return cli.exit(done);
    } catch (const CLI::ParseError& error) {
        cli.exit(error);
        return kExitUsage;
    }

    // Standard output carries the screen dumps; every log line goes to standard error.
    spdlog::set_default_logger(kf::Log::StandardError());
    auto options = PrepareOptions(line);
    if (!options) {
        return Fail(kExitCannotStart, options.error());
    }
    return line.headless ? RunHeadless(line, std::move(options).value())
                         : RunWindow(line, std::move(options).value());
}
