#pragma once
// The app around its scene: owns what lives for the whole process (the environment, the one
// SavedData, the log, fonts and the colour palette), provides them and the platform adapters as
// scene services, and loads the Keyfinch screen; a reload of the screen keeps them. The program
// makes one per run, tests one per case. Main thread only.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/model/Log.h"
#include "app/model/SavedData.h"
#include "app/screen/AppEnvironment.h"
#include "common/Result.h"
#include "engine/audio/AudioOutput.h"
#include "engine/core/Scene.h"
#include "engine/gfx/FontCache.h"
#include "engine/gfx/RichText.h"

namespace platform {
class AndroidBridge;
class Clipboard;
class DesktopNotifier;
class MosquittoPushClient;
class RecordingNotifier;
class ScopedPushClient;
class TestModeAds;
class UrlOpener;
}  // namespace platform

namespace kf {

class AppManager;

struct KeyfinchAppOptions {
    AppEnvironment environment;
    std::filesystem::path dataDir;  // the persistent-data folder (holds the save file)
    std::string version = KEYFINCH_VERSION;
    LogRecording logRecording = LogRecording::Off;
    // The status bar and recent-apps entry; none where the platform has neither. Must outlive the app.
    platform::AndroidBridge* androidBridge = nullptr;
    // Where sounds are heard; silent when none is given. Must outlive the app.
    engine::AudioOutput* audioOutput = nullptr;
    // Where pushes that arrive in the background are shown; null: they are recorded and listed at
    // the end of a dump ("notified: TITLE"). Must outlive the app.
    platform::DesktopNotifier* notifier = nullptr;
};

class KeyfinchApp {
public:
    // The adapters must outlive the app. Fails when the fonts cannot be opened.
    static common::Result<std::unique_ptr<KeyfinchApp>> Create(KeyfinchAppOptions options,
                                                               platform::UrlOpener& urlOpener,
                                                               platform::Clipboard& clipboard);
    ~KeyfinchApp();
    KeyfinchApp(const KeyfinchApp&) = delete;
    KeyfinchApp& operator=(const KeyfinchApp&) = delete;

    // Builds the screen; its components start with the first frame.
    void Load();

    engine::Scene& GetScene() { return scene_; }
    SavedData& GetSavedData() { return savedData_; }
    Log& GetLog() { return log_; }
    AppEnvironment& Environment() { return options_.environment; }
    // The controller of the screen as it stands now (a reload makes a new one); null before Load.
    AppManager* Controller() const { return controller_; }
    bool QuitRequested();

    // The adverts (test mode, on the scene's clock) and the push client on the configured broker
    // (its files in the data folder); both live as long as the app, across reloads.
    platform::TestModeAds& Ads() { return *ads_; }
    platform::MosquittoPushClient& PushClient() { return *pushClient_; }

    // The lines a screen dump ends with: "clipboard: TEXT" when the clipboard holds text, one
    // "opened: ADDRESS" per address in `opened`, then one "notified: TITLE" per recorded
    // notification.
    std::vector<std::string> DumpTail(const std::vector<std::string>& opened) const;

private:
    KeyfinchApp(KeyfinchAppOptions options, platform::UrlOpener& urlOpener, platform::Clipboard& clipboard,
                std::unique_ptr<engine::FontCache> fonts);
    void ProvideServices();
    void ProvideAlertsAndAdverts();

    KeyfinchAppOptions options_;
    platform::UrlOpener& urlOpener_;
    platform::Clipboard& clipboard_;
    std::unique_ptr<engine::FontCache> fonts_;
    engine::ColorPalette palette_;
    engine::SilentAudioOutput silence_;
    SavedData savedData_;
    Log log_;
    // Adapters the screen's components call: declared before the scene so they outlive it.
    std::unique_ptr<platform::MosquittoPushClient> pushClient_;
    std::unique_ptr<platform::ScopedPushClient> screenPush_;  // the current screen's view of it
    std::unique_ptr<platform::TestModeAds> ads_;
    std::unique_ptr<platform::RecordingNotifier> recordedNotifications_;  // without a notifier
    engine::Scene scene_;
    AppManager* controller_ = nullptr;
};

}  // namespace kf
