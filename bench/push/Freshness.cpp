// End-to-end freshness: how long after an administrator's POST /codes a device shows the
// "New Code!" push dialog, and how long until its refreshed list shows the new code. Runs the real
// app headless, in this process, with frames held to the wall clock (60 per second), against a
// keyfinch-server started by run_freshness.sh with --auto-push on the device's topic.
//
// Each round posts one code from a second thread (as the administrator's own device would) and
// reads the screen after every frame: the dialog counts once its body ("REWARD for GAME") is on
// screen, the list once a row shows the code text. The round then deletes the code, taps OK and
// waits for the list to drop it, so the next code is again the list's only row. The reference
// beside the figures is the POST reply itself: the administrator's own wait for Save.
//
// The device's settings come from the environment as for the app (KEYFINCH_API_*, KEYFINCH_BROKER_URL,
// KEYFINCH_DATA_DIR); the administrator's access token from KEYFINCH_TOKEN.
#include <curl/curl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/Log.h"
#include "app/screen/AppOptions.h"
#include "app/screen/KeyfinchApp.h"
#include "app/ui/ScreenColor.h"
#include "engine/backend/FrameLoop.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/RealClock.h"
#include "engine/ui/ScreenDump.h"
#include "engine/ui/ScriptDriver.h"
#include "engine/ui/ScriptHost.h"
#include "platform/MemoryClipboard.h"
#include "platform/RecordingUrlOpener.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRoundTimeout = 5.0;  // seconds a round may take before it counts as missed
constexpr std::string_view kGame = "Borderlands 3";

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The frame loop on the real clock, each frame held to its 1/60 s slot of the wall clock.
class WallClockHost final : public engine::ScriptHost {
public:
    explicit WallClockHost(engine::FrameLoop& loop) : loop_(loop) {}
    engine::Scene& GetScene() override { return loop_.GetScene(); }
    common::Status SaveScreenshot(const std::string& path) override { return loop_.SaveScreenshot(path); }
    void RunFrame() override {
        loop_.RunFrame();
        ++frames_;
        const auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(frames_ / FramesPerSecond()));
        std::this_thread::sleep_until(std::max(due, Clock::now()));
        if (Clock::now() - due > std::chrono::milliseconds(100)) {
            start_ = Clock::now();  // a slow frame: start a new schedule instead of racing to catch up
            frames_ = 0;
        }
    }

private:
    engine::FrameLoop& loop_;
    Clock::time_point start_ = Clock::now();
    long frames_ = 0;
};

struct Reply {
    long status = 0;
    std::string body;
};

size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One blocking request as the administrator; runs on a thread of its own or between rounds.
Reply Request(const std::string& method, const std::string& url, const std::string& token,
              const std::string& body = {}) {
    Reply reply;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return reply;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, ("Authorization: " + token).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

std::optional<long> CodeId(const Reply& reply) {
    const auto json = nlohmann::json::parse(reply.body, nullptr, false);
    if (json.is_discarded() || !json.contains("data") || !json["data"].contains("id")) {
        return std::nullopt;
    }
    return json["data"]["id"].get<long>();
}

std::string Screen(engine::Scene& scene) {
    std::ostringstream out;
    engine::DumpScreen(scene, out);
    return out.str();
}

struct Round {
    std::optional<double> pushed;  // seconds from the POST to the frame that handed the push to the app
    std::optional<double> dialog;  // seconds from the POST to the dialog on screen
    std::optional<double> list;    // seconds from the POST to the code in the list
    double postReply = 0;          // seconds the POST itself took
};

class FreshnessRun {
public:
    FreshnessRun(kf::KeyfinchApp& app, WallClockHost& host, engine::ScriptDriver& driver, std::string server,
                 std::string token)
        : app_(app), host_(host), driver_(driver), server_(std::move(server)), token_(std::move(token)) {}

    // Accepts the terms of a fresh install and lets the first fetch and the push client settle.
    void FirstStart() {
        for (const char* step : {"wait 0.5", "tap Accept", "wait 0.5", "tap I UNDERSTAND", "wait 3"}) {
            if (const auto ran = driver_.RunLine(step); !ran) {
                std::cerr << "freshness: first start, '" << step << "': " << ran.error() << "\n";
            }
        }
        CloseDialogs();
        (void)driver_.RunLine("wait 2");
    }

    std::optional<Round> RunRound(int number) {
        const std::string code = fmt::format("FRESH-BENCH-{:05d}-PUSH0-TIMED", number);
        const std::string reward = fmt::format("{} Golden Keys", number + 1);
        const std::string dialogBody = engine::QuoteText(fmt::format("{} for {}", reward, kGame));
        const std::string row = engine::QuoteText(code);
        const std::string title = engine::QuoteText("New Code!");
        const nlohmann::json body = {{"code", code},
                                     {"reward", reward},
                                     {"platform", "Universal"},
                                     {"game", kGame},
                                     {"discovery", "01/01/2020 00:00:00"},
                                     {"expiry", "never"}};
        Round round;
        Reply posted;
        const auto notified = app_.GetSavedData().timesNotified;
        const auto start = Clock::now();
        std::thread poster([&] {
            posted = Request("POST", server_ + "/codes", token_, body.dump());
            round.postReply = Seconds(Clock::now() - start);
        });
        while (Seconds(Clock::now() - start) < kRoundTimeout && !(round.dialog && round.list)) {
            host_.RunFrame();
            const std::string screen = Screen(host_.GetScene());
            const double at = Seconds(Clock::now() - start);
            if (!round.pushed && app_.GetSavedData().timesNotified != notified) {
                round.pushed = at;
            }
            if (!round.dialog && screen.find(dialogBody) != std::string::npos &&
                screen.find(title) != std::string::npos) {
                round.dialog = at;
            }
            if (!round.list && screen.find(row) != std::string::npos) {
                round.list = at;
            }
        }
        poster.join();
        const auto id = CodeId(posted);
        if (posted.status != 201 || !id) {
            std::cerr << "freshness: POST /codes answered " << posted.status << ": " << posted.body << "\n";
            return std::nullopt;
        }
        // Back to an empty list: the code goes, the dialog's OK fetches the list again.
        Request("DELETE", fmt::format("{}/codes/{}", server_, *id), token_);
        CloseDialogs();
        const auto cleared = Clock::now();
        while (Seconds(Clock::now() - cleared) < kRoundTimeout &&
               Screen(host_.GetScene()).find(row) != std::string::npos) {
            host_.RunFrame();
        }
        (void)driver_.RunLine("wait 0.2");
        return round;
    }

private:
    void CloseDialogs() {
        for (int i = 0; i < 5 && Screen(host_.GetScene()).find("Button \"OK\"") != std::string::npos; ++i) {
            (void)driver_.RunLine("tap OK");
            (void)driver_.RunLine("wait 0.3");
        }
    }

    kf::KeyfinchApp& app_;
    WallClockHost& host_;
    engine::ScriptDriver& driver_;
    std::string server_;
    std::string token_;
};

double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<size_t>(std::max(1.0, std::ceil(share * static_cast<double>(values.size()))));
    return values[std::min(rank, values.size()) - 1];
}

void Report(const std::string& name, const std::vector<double>& values, int rounds, double reference) {
    if (values.empty()) {
        fmt::print("{:<22} none of {} rounds\n", name, rounds);
        return;
    }
    const double median = Percentile(values, 0.5);
    fmt::print(
        "{:<22} median {:7.1f} ms  p99 {:7.1f} ms  max {:7.1f} ms  ({} of {} rounds; median {:.1f}x the POST "
        "reply)\n",
        name, median * 1000, Percentile(values, 0.99) * 1000,
        *std::max_element(values.begin(), values.end()) * 1000, values.size(), rounds, median / reference);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const char* server = std::getenv("KEYFINCH_API_ENDPOINT");
    const char* token = std::getenv("KEYFINCH_TOKEN");
    if (server == nullptr || token == nullptr) {
        std::cerr
            << "freshness: KEYFINCH_API_ENDPOINT and KEYFINCH_TOKEN must be set (run_freshness.sh does)\n";
        return 2;
    }
    spdlog::set_default_logger(kf::Log::StandardError());
    spdlog::set_level(spdlog::level::warn);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto options = kf::LoadAppOptions(KEYFINCH_ASSET_DIR, std::cerr);
    if (!options) {
        std::cerr << "freshness: " << options.error() << "\n";
        return 3;
    }
    auto backend = engine::HeadlessBackend::Create({.size = {540, 960}, .title = "Keyfinch"});
    if (!backend) {
        std::cerr << "freshness: headless surface: " << backend.error() << "\n";
        return 3;
    }
    platform::RecordingUrlOpener opener;
    platform::MemoryClipboard clipboard;
    engine::FrameLoopSettings loopSettings;
    loopSettings.background = kf::ToEngineColor(options->environment.settings.appManager.themeDark);
    loopSettings.draw = engine::DrawPolicy::OnRequest;
    auto app = kf::KeyfinchApp::Create(std::move(options).value(), opener, clipboard);
    if (!app) {
        std::cerr << "freshness: " << app.error() << "\n";
        return 3;
    }
    (*app)->Load();
    engine::RealClock clock;
    engine::FrameLoop loop(*backend.value(), (*app)->GetScene(), clock, loopSettings);
    WallClockHost host(loop);
    std::ostringstream ignored;
    engine::ScriptDriver driver(host, ignored);
    FreshnessRun run(**app, host, driver, server, token);
    run.FirstStart();

    // A warm-up round, not counted: the push client's subscription and the first connections.
    if (const auto warmUp = run.RunRound(0); !warmUp || !warmUp->dialog) {
        std::cerr << "freshness: the device did not show the warm-up code's push; is --auto-push on?\n";
        return 1;
    }
    std::vector<double> pushes;
    std::vector<double> dialogs;
    std::vector<double> lists;
    std::vector<double> replies;
    for (int number = 1; number <= rounds; ++number) {
        const auto round = run.RunRound(number);
        if (!round) {
            return 1;
        }
        replies.push_back(round->postReply);
        if (round->pushed) {
            pushes.push_back(*round->pushed);
        }
        if (round->dialog) {
            dialogs.push_back(*round->dialog);
        }
        if (round->list) {
            lists.push_back(*round->list);
        }
    }
    const double reply = Percentile(replies, 0.5);
    fmt::print(
        "freshness over {} codes, POST /codes on the admin's side to the device's screen (frames of 16.7 "
        "ms):\n",
        rounds);
    fmt::print("{:<22} median {:7.1f} ms  p99 {:7.1f} ms\n", "POST /codes reply", reply * 1000,
               Percentile(replies, 0.99) * 1000);
    Report("push in the app", pushes, rounds, reply);
    Report("\"New Code!\" dialog", dialogs, rounds, reply);
    Report("code in the list", lists, rounds, reply);
    curl_global_cleanup();
    return dialogs.size() == static_cast<size_t>(rounds) && lists.size() == static_cast<size_t>(rounds) ? 0
                                                                                                        : 1;
}
