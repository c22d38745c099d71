#pragma once
// The real Keyfinch screen in a test: the app host with the settings of assets/settings.json, a
// fresh data folder, a recording URL opener and an in-memory clipboard, frames on a manual clock
// and a wall clock the test sets. Taps go through the real pointer path: the pointer is moved onto
// the button showing the caption, pressed and released over two frames.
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

#include "app/app/AppManager.h"
#include "app/app/KeyfinchApp.h"
#include "app/model/SceneSettings.h"
#include "app/ui/DisplayAlert.h"
#include "common/DateTime.h"
#include "engine/core/Input.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScreenSpace.h"
#include "platform/MemoryClipboard.h"
#include "platform/RecordingUrlOpener.h"
#include "support/ScratchDir.h"
#include "support/ScriptedHttpServer.h"

namespace kf::test {

class AppFixture : public ::testing::Test {
protected:
    AppFixture() {
        std::filesystem::create_directories(DataDir());
        Log settingsLog;
        auto loaded = LoadSceneSettings(std::filesystem::path(KEYFINCH_ASSET_DIR) / "settings.json", settingsLog);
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
        server->SetHandler([this, codesData](const RecordedRequest& request) {
            if (request.method == "POST" && request.target == "/sessions") {
                const std::string access = FormatDateText(now + std::chrono::minutes(20));
                const std::string refresh = FormatDateText(now + std::chrono::hours(24 * 14));
                return ScriptedReply::Json(
                    201, R"({"statusCode":201,"success":true,"messages":[],"data":{"session_id":7,)"
                         R"("access_token":"t-7","access_token_expiry":")" + access +
                             R"(","refresh_token":"r-7","refresh_token_expiry":")" + refresh + R"("}})");
            }
            if (request.method == "DELETE") {
                return ScriptedReply::Json(
                    200, R"({"statusCode":200,"success":true,"messages":["Session deleted"],"data":{"session_id":7}})");
            }
            if (request.method == "GET" && request.target == "/codes") {
                return ScriptedReply::Json(200, R"({"statusCode":200,"success":true,"messages":[],"data":)" +
                                                    codesData + "}");
            }
            return ScriptedReply::Json(404, R"({"statusCode":404,"success":false,"messages":["no"],"data":{}})");
        });
        options.environment.config.apiEndpoint = server->BaseUrl();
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
        auto created = KeyfinchApp::Create(options, opener, clipboard);
        ASSERT_TRUE(created.ok()) << created.error();
        app = std::move(created).value();
        app->Load();
        runner.emplace(app->GetScene(), clock);
        Frames(frames);
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            runner->RunFrame();
        }
    }
    void Wait(double seconds) { Frames(static_cast<int>(seconds * 60.0 + 0.5)); }

    // Frames until `done` holds, pausing a little real time per frame so HTTP can move; false when
    // a generous bound ran out first.
    template <typename Done>
    bool FramesUntil(Done done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            runner->RunFrame();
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

    // Taps the button with that caption through the pointer; false when none is on screen.
    bool Tap(const std::string& caption) {
        engine::Button* button = FindButton(caption);
        if (button == nullptr) {
            return false;
        }
        const engine::PixelRect rect = engine::PlacementOf(button->GetGameObject()).rect;
        TapAt({rect.x + rect.w / 2, rect.y + rect.h / 2});
        return true;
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
    void PressBack() {
        app->GetScene().GetServices().Get<engine::Input>().PressKey(engine::Key::Back);
        Frames(1);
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

    void WriteSaveFile(const std::string& text) {
        std::ofstream(SavePath(), std::ios::binary) << text;
    }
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

    testsupport::ScratchDir scratch;
    platform::RecordingUrlOpener opener;
    platform::MemoryClipboard clipboard;
    engine::ManualClock clock;
    DateTime now = *ParseDateText("01/06/2022 12:00:00");
    KeyfinchAppOptions options;
    std::optional<ScriptedHttpServer> server;
    std::unique_ptr<KeyfinchApp> app;
    std::optional<engine::Runner> runner;
};

}  // namespace kf::test
