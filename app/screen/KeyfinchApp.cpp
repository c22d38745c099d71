#include "KeyfinchApp.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/screen/KeyfinchScene.h"
#include "app/ui/ScreenColor.h"
#include "engine/core/Application.h"
#include "platform/AndroidBridge.h"
#include "platform/Clipboard.h"
#include "platform/UrlOpener.h"
#include "platform/ads/TestModeAds.h"
#include "platform/notify/RecordingNotifier.h"
#include "platform/push/MosquittoPushClient.h"
#include "platform/push/ScopedPushClient.h"

namespace kf {
namespace {

constexpr const char* kProductName = "Keyfinch: BL3 (Free)";

// A large code list passes through buffers of its reply's size several times (the reply, the
// parser's, the stored copy); glibc's allocator would raise its threshold for mapping such blocks
// after the first and then keep their pages in the heap for good, behind the list's records.
// Holding the threshold at its starting value sends every large block back to the system when
// freed (process-wide; the same value for every app in the process).
void ReturnLargeBlocksWhenFreed() {
#ifdef __GLIBC__
    constexpr int kLargeBlockBytes = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

}  // namespace

common::Result<std::unique_ptr<KeyfinchApp>> KeyfinchApp::Create(KeyfinchAppOptions options,
                                                                 platform::UrlOpener& urlOpener,
                                                                 platform::Clipboard& clipboard) {
    ReturnLargeBlocksWhenFreed();
    const std::filesystem::path fonts = options.environment.assetDir / "fonts";
    ASSIGN_OR_RETURN(auto cache,
                     engine::FontCache::Create({.regularFile = (fonts / "DejaVuSans.ttf").string(),
                                                .boldFile = (fonts / "DejaVuSans-Bold.ttf").string()}));
    return std::unique_ptr<KeyfinchApp>(
        new KeyfinchApp(std::move(options), urlOpener, clipboard, std::move(cache)));
}

// The parameter is moved from by the first initializer, so the later ones read options_. It is
// declared first in the class and is therefore ready for savedData_ and log_.
KeyfinchApp::KeyfinchApp(KeyfinchAppOptions options, platform::UrlOpener& urlOpener,
                         platform::Clipboard& clipboard, std::unique_ptr<engine::FontCache> fonts)
    : options_(std::move(options)),
      urlOpener_(urlOpener),
      clipboard_(clipboard),
      fonts_(std::move(fonts)),
      palette_(engine::DefaultColorPalette()),
      savedData_(SavedData::Packaged(options_.version)),
      log_(options_.logRecording) {
    // Rich text names its link colour "blue"; on the dark theme it shows as the screen's link colour.
    palette_["blue"] = ToEngineColor(options_.environment.settings.screen.link);
    ProvideServices();
}

// Defaulted here because the header only forward-declares the adapter types that its unique_ptr
// members delete.
KeyfinchApp::~KeyfinchApp() = default;

void KeyfinchApp::ProvideServices() {
    engine::Services& services = scene_.GetServices();
    services.Provide(options_.environment);
    services.Provide(savedData_);
    services.Provide(log_);
    services.Provide(urlOpener_);
    services.Provide(clipboard_);
    services.Provide(*fonts_);
    services.Provide(palette_);
    if (options_.audioOutput != nullptr) {
        services.Provide(*options_.audioOutput);
    } else {
        // Registered under the interface type, so a lookup of AudioOutput finds something with or
        // without a real output.
        services.Provide<engine::AudioOutput>(silence_);
    }
    // Left out when absent; the screen builder asks for it with Find instead of Get.
    if (options_.androidBridge != nullptr) {
        services.Provide(*options_.androidBridge);
    }

    auto& application = services.Get<engine::Application>();
    application.productName = kProductName;
    application.version = options_.version;
    application.persistentDataPath = options_.dataDir.string();
    ProvideAlertsAndAdverts();
}

void KeyfinchApp::ProvideAlertsAndAdverts() {
    engine::Services& services = scene_.GetServices();
    pushClient_ = std::make_unique<platform::MosquittoPushClient>(
        platform::MosquittoPushOptions{.brokerUrl = options_.environment.config.brokerUrl,
                                       .caFile = options_.environment.config.brokerCaFile,
                                       .dataDir = options_.dataDir});
    screenPush_ = std::make_unique<platform::ScopedPushClient>(*pushClient_);
    services.Provide<platform::PushClient>(*screenPush_);
    ads_ = std::make_unique<platform::TestModeAds>([this] { return scene_.GetClock().UnscaledTime(); });
    services.Provide<platform::AdsSdk>(*ads_);
    // Provided a second time under its own type: the adverts' manager looks up AdsSdk, the advert
    // view TestModeAds.
    services.Provide(*ads_);
    platform::DesktopNotifier* notifier = options_.notifier;
    if (notifier == nullptr) {
        recordedNotifications_ = std::make_unique<platform::RecordingNotifier>();
        notifier = recordedNotifications_.get();
    }
    services.Provide<platform::DesktopNotifier>(*notifier);
}

void KeyfinchApp::Load() {
    // Cleared first so that Controller() does not return the old screen's manager while a new one
    // is built.
    controller_ = nullptr;
    scene_.Load([this](engine::Scene& scene) {
        screenPush_->Reset();  // a rebuilt screen starts from a client that calls nothing of the old one
        controller_ = &BuildKeyfinchScene(scene);
    });
}

bool KeyfinchApp::QuitRequested() {
    return scene_.GetServices().Get<engine::Application>().QuitRequested();
}

std::vector<std::string> KeyfinchApp::DumpTail(const std::vector<std::string>& opened) const {
    std::vector<std::string> lines;
    if (const common::Result<std::string> text = clipboard_.GetText(); text.ok() && !text.value().empty()) {
        lines.push_back("clipboard: " + text.value());
    }
    for (const std::string& address : opened) {
        lines.push_back("opened: " + address);
    }
    if (recordedNotifications_ != nullptr) {
        for (const std::string& line : recordedNotifications_->Lines()) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace kf
