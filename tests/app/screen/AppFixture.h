#pragma once
// The real Keyfinch screen in a test: the app host with the settings of assets/settings.json, a
// fresh data folder, a recording URL opener and an in-memory clipboard, on the headless back end
// at 540 x 960 with frames on a manual clock and a wall clock the test sets. User steps go through
// the scripted driver, so a tap takes the real pointer path and fails on a covered control.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/SceneSettings.h"
#include "app/screen/AlertCredits.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/AppManager.h"
#include "app/screen/AppMenu.h"
#include "app/screen/CodeListController.h"
#include "app/screen/KeyfinchApp.h"
#include "app/screen/PushAlerts.h"
#include "app/screen/SaveKeeper.h"
#include "app/screen/StartUp.h"
#include "app/service/KeyfinchAPI.h"
#include "app/ui/DisplayAlert.h"
#include "common/DateTime.h"
#include "engine/backend/FrameLoop.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Canvas.h"
#include "engine/core/Input.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScreenSpace.h"
#include "engine/ui/ScriptDriver.h"
#include "platform/MemoryClipboard.h"
#include "platform/RecordingUrlOpener.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempFolder.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

class AppFixture : public ::testing::Test {
protected:
    AppFixture() {
        std::filesystem::create_directories(DataDir());
        Log settingsLog;
        auto loaded =
            LoadSceneSettings(std::filesystem::path(KEYFINCH_ASSET_DIR) / "settings.json", settingsLog);
        EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
        if (loaded.ok()) {
            options.environment.settings = loaded.value();
        }
        options.environment.settings.appManager.debugLogs = true;
        options.environment.assetDir = KEYFINCH_ASSET_DIR;
        options.environment.utcNow = [this] { return now; };
        options.dataDir = DataDir();
        options.logRecording = LogRecording::On;
    }

    // Points the app at a stand-in code service on loopback that opens sessions, deletes them and
    // answers the code list with `codesData` (the "data" object of the reply).
    void ServeCodes(std::string codesData = R"({"shiftCodes":[]})") {
        server.emplace();
        server->SetHandler(
            [this, codesData](const RecordedRequest& request) { return StandInReply(request, codesData); });
        UseService(server->BaseUrl());
    }
    // What that stand-in answers to `request`: sessions open and close, the code list is
    // `codesData`, anything else is not found. Runs on the server's thread.
    ScriptedReply StandInReply(const RecordedRequest& request, const std::string& codesData) const {
        if (request.method == "POST" && request.target == "/sessions") {
            const std::string access = common::FormatDateText(now + std::chrono::minutes(20));
            const std::string refresh = common::FormatDateText(now + std::chrono::hours(24 * 14));
            return ScriptedReply::Json(
                201, R"({"statusCode":201,"success":true,"messages":[],"data":{"session_id":7,)"
                     R"("access_token":"t-7","access_token_expiry":")" +
                         access + R"(","refresh_token":"r-7","refresh_token_expiry":")" + refresh + R"("}})");
        }
        if (request.method == "DELETE") {
            return ScriptedReply::Json(
                200,
                R"({"statusCode":200,"success":true,"messages":["Session deleted"],"data":{"session_id":7}})");
        }
        if (request.method == "GET" && request.target == "/codes") {
            return ScriptedReply::Json(
                200, R"({"statusCode":200,"success":true,"messages":[],"data":)" + codesData + "}");
        }
        return ScriptedReply::Json(404, R"({"statusCode":404,"success":false,"messages":["no"],"data":{}})");
    }
    // Points the app at the code service at `baseUrl` with the reader account.
    void UseService(const std::string& baseUrl) {
        options.environment.config.apiEndpoint = baseUrl;
        options.environment.config.codesPath = "/codes";
        options.environment.config.apiUsername = "reader";
        options.environment.config.apiPassword = "reader-password";
    }
    std::size_t RequestsTo(const std::string& method, const std::string& target) const {
        std::size_t count = 0;
        if (server) {
            for (const RecordedRequest& request : server->Requests()) {
                count += request.method == method && request.target == target ? 1 : 0;
            }
        }
        return count;
    }

    std::filesystem::path DataDir() const { return scratch / "data"; }
    std::filesystem::path SavePath() const { return DataDir() / "saveData.txt"; }

    // Creates the app and runs its first frames (set-up and start-up).
    void Launch(int frames = 2) {
        auto created = KeyfinchApp::Create(options, *urlOpener, clipboard);
        ASSERT_TRUE(created.ok()) << created.error();
        app = std::move(created).value();
        app->Load();
        auto surface = engine::HeadlessBackend::Create(surfaceSettings);
        ASSERT_TRUE(surface.ok()) << surface.error();
        backend = std::move(surface).value();
        loop.emplace(*backend, app->GetScene(), clock);
        driver.emplace(*loop, driverOutput);
        driver->SetDumpHook([this](std::ostream& out) {
            for (const std::string& extra : app->DumpTail(opener.Opened())) {
                out << extra << "\n";
            }
        });
        Frames(frames);
    }

    // Ends the app as the platform would; only what was saved survives.
    void Close() {
        driver.reset();
        loop.reset();
        backend.reset();
        app.reset();
    }

    // Ends the app and empties its data folder: the next Launch is a fresh install.
    void CloseAndForget() {
        Close();
        std::filesystem::remove_all(DataDir());
        std::filesystem::create_directories(DataDir());
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            loop->RunFrame();
        }
    }
    void Wait(double seconds) { Frames(static_cast<int>(seconds * 60.0 + 0.5)); }

    // Frames until `done` holds, pausing a little real time per frame so HTTP can move; false when
    // a generous bound ran out first.
    template <typename Done>
    bool FramesUntil(Done done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            loop->RunFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }

    AppManager& Controller() {
        AppManager* controller = app->Controller();
        EXPECT_NE(controller, nullptr);
        return *controller;
    }
    SavedData& Saved() { return app->GetSavedData(); }

    // Dialogs that exist and are not going away, in the order they are on the canvas.
    std::vector<DisplayAlert*> Dialogs() {
        std::vector<DisplayAlert*> alive;
        for (DisplayAlert* dialog : app->GetScene().FindComponents<DisplayAlert>(engine::Include::Inactive)) {
            if (!dialog->GetGameObject().IsBeingDestroyed()) {
                alive.push_back(dialog);
            }
        }
        return alive;
    }
    std::vector<std::string> DialogTitles() {
        std::vector<std::string> titles;
        for (DisplayAlert* dialog : Dialogs()) {
            titles.push_back(dialog->titleTMP->Text());
        }
        return titles;
    }

    // The topmost active button whose caption reads `caption`, or null.
    engine::Button* FindButton(const std::string& caption) {
        engine::Button* found = nullptr;
        for (engine::Button* button : app->GetScene().FindComponents<engine::Button>()) {
            auto* label = button->GetGameObject().GetComponentInChildren<engine::Label>();
            if (label != nullptr && label->VisibleText() == caption) {
                found = button;  // later in tree order is in front
            }
        }
        return found;
    }

    // One step of the scripted driver; a failure is reported with the step.
    ::testing::AssertionResult Step(const std::string& line) {
        const common::Status ran = driver->RunLine(line);
        if (ran) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << line << ": " << ran.error();
    }
    // Taps what shows that caption, through the pointer.
    ::testing::AssertionResult Tap(const std::string& caption) { return Step("tap " + caption); }
    // The driver's screen dump.
    std::string Dump() {
        driverOutput.str("");
        EXPECT_TRUE(Step("dump"));
        return driverOutput.str();
    }
    void TapAt(engine::PixelPoint point) {
        auto& input = app->GetScene().GetServices().Get<engine::Input>();
        input.MovePointer({point.x, point.y});
        Frames(1);
        input.PressPointer();
        Frames(1);
        input.ReleasePointer();
        Frames(1);
    }
    void PressBack() { EXPECT_TRUE(Step("back")); }
    // Lets the screen's canvas follow the screen's shape instead of keeping the portrait layout
    // letterboxed by its camera: for what components do on a canvas of another shape.
    void CanvasFollowsTheScreen() {
        auto* canvas = Controller().Screen().canvas->GetComponent<engine::Canvas>();
        ASSERT_NE(canvas, nullptr);
        canvas->camera = nullptr;
        canvas->Refresh();
    }
    // Lets a dialog's show or hide tween finish.
    void Settle() { Wait(0.5); }

    bool Logged(const std::string& line) const {
        const auto& lines = app->GetLog().Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool LoggedStartingWith(const std::string& prefix) const {
        for (const std::string& line : app->GetLog().Lines()) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    void WriteSaveFile(const std::string& text) { std::ofstream(SavePath(), std::ios::binary) << text; }
    std::string ReadSaveFile() const {
        std::ifstream in(SavePath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The record the save file holds now, read as the app reads it.
    SavedData SavedOnDisk() const {
        SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
        EXPECT_TRUE(data.OverwriteFromJson(ReadSaveFile()).ok()) << ReadSaveFile();
        return data;
    }
    // A save file of this version with consent given (a returning user).
    void WriteConsentedSave(bool firstLaunch = false) {
        SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
        data.consent = true;
        data.wantsNotifications = true;
        data.firstLaunch = firstLaunch;
        WriteSaveFile(data.ToJson());
    }

    kftest::TempFolder scratch;
    platform::RecordingUrlOpener opener;
    platform::UrlOpener* urlOpener = &opener;  // what the app opens pages with; `opener` unless a test says
    platform::MemoryClipboard clipboard;
    engine::ManualClock clock;
    common::DateTime now = *common::ParseDateText("01/06/2022 12:00:00");
    KeyfinchAppOptions options;
    std::optional<ScriptedHttpServer> server;
    std::unique_ptr<KeyfinchApp> app;
    engine::BackendSettings surfaceSettings;  // the headless screen Launch creates
    std::unique_ptr<engine::HeadlessBackend> backend;
    std::optional<engine::FrameLoop> loop;
    std::ostringstream driverOutput;
    std::optional<engine::ScriptDriver> driver;
};

}  // namespace kftest
