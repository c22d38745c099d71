#pragma once
// What the window benchmarks share: a returning user's data folder (terms accepted, so the list
// shows without dialogs) and the app's options from the run-time configuration and the source
// tree's assets, as the keyfinch program would start with them.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/model/AppConfig.h"
#include "app/model/Log.h"
#include "app/model/SceneSettings.h"
#include "app/screen/KeyfinchApp.h"
#include "app/ui/ScreenColor.h"
#include "engine/backend/FrameLoop.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/RealClock.h"
#include "platform/MemoryClipboard.h"
#include "platform/RecordingUrlOpener.h"

namespace kfbench {

inline common::Result<std::filesystem::path> ReturningUserData(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return common::Error{"cannot make a data folder"};
    }
    kf::SavedData data = kf::SavedData::Packaged(KEYFINCH_VERSION);
    data.consent = true;
    data.firstLaunch = false;
    data.wantsNotifications = true;
    std::ofstream(std::filesystem::path(pattern) / "saveData.txt") << data.ToJson();
    return std::filesystem::path(pattern);
}

// The app's options with a returning user's data folder of its own (named after `name`), which
// the caller removes when done.
inline common::Result<kf::KeyfinchAppOptions> ReturningUserOptions(const char* name) {
    auto dataDir = ReturningUserData(name);
    if (!dataDir) {
        return common::Error{dataDir.error()};
    }
    auto config = kf::AppConfig::Load();
    if (!config) {
        return common::Error{"configuration: " + config.error()};
    }
    kf::Log settingsLog;
    const std::filesystem::path assets = KEYFINCH_ASSET_DIR;
    auto settings = kf::LoadSceneSettings(assets / "settings.json", settingsLog);
    if (!settings) {
        return common::Error{"settings: " + settings.error()};
    }
    kf::KeyfinchAppOptions options;
    options.environment.settings = std::move(settings).value();
    options.environment.config = std::move(config).value();
    options.environment.assetDir = assets;
    options.dataDir = dataDir.value();
    return options;
}

// The app in a desktop window with its frame loop, as the keyfinch program runs it (on the
// benchmark's main thread). Members go in reverse order: the loop and the app before the window.
struct KeyfinchWindow {
    std::unique_ptr<engine::SdlWindowBackend> backend;
    platform::RecordingUrlOpener opener;
    platform::MemoryClipboard clipboard;
    std::unique_ptr<kf::KeyfinchApp> app;
    engine::RealClock clock;
    std::unique_ptr<engine::FrameLoop> loop;
};

inline common::Result<std::unique_ptr<KeyfinchWindow>> OpenKeyfinchWindow(kf::KeyfinchAppOptions options,
                                                                          engine::PixelSize size,
                                                                          engine::DrawPolicy draw) {
    auto window = std::make_unique<KeyfinchWindow>();
    auto backend = engine::SdlWindowBackend::Create({.size = size, .title = "Keyfinch"});
    if (!backend) {
        return common::Error{"window: " + backend.error()};
    }
    window->backend = std::move(backend).value();
    engine::FrameLoopSettings loopSettings;
    loopSettings.background = kf::ToEngineColor(options.environment.settings.appManager.themeDark);
    loopSettings.draw = draw;
    auto app = kf::KeyfinchApp::Create(std::move(options), window->opener, window->clipboard);
    if (!app) {
        return common::Error{app.error()};
    }
    window->app = std::move(app).value();
    window->app->Load();
    window->loop = std::make_unique<engine::FrameLoop>(*window->backend, window->app->GetScene(),
                                                       window->clock, loopSettings);
    return window;
}

}  // namespace kfbench
