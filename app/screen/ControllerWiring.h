#pragma once
// How the scene builder makes the controller's parts and hands each its references: the parts,
// one per job, on the controller's object; what the builder made around them; the host's
// services. The parts are wired once everything exists, inside the build, so each Awake finds its
// references in place. Used by the scene builder only; main thread only.
#include "app/screen/AppManager.h"
#include "app/screen/CodeList.h"

namespace engine {
class Application;
class GameObject;
}  // namespace engine

namespace platform {
class AndroidBridge;
class DesktopNotifier;
class PushClient;
class UrlOpener;
}  // namespace platform

namespace kf {

class AdvertView;
struct AppEnvironment;
class ListFreshnessLine;
class ListStatusBand;
class Log;
struct SavedData;

// The controller's parts, one per job, on one object; start-up first, so that its set-up runs
// before the others' and its start-up before anything else of the screen starts.
struct ControllerParts {
    StartUp& startUp;
    AppMenu& menu;
    PushAlerts& pushAlerts;
    CodeListController& list;
    ListFreshnessLine& freshness;
    AlertCredits& credits;
    SaveKeeper& saves;
    AlertDialogs& dialogs;
    ClickSound& click;
    AppManager& owner;
};

// Adds the parts, start-up first, to `controller`.
ControllerParts AddControllerParts(engine::GameObject& controller);

// The push client and the listeners beside it, and the advert manager, as the builder placed them.
struct PushAndAdverts {
    platform::PushClient* push = nullptr;
    platform::DesktopNotifier* notifier = nullptr;
    engine::GameObject* pushListeners = nullptr;  // inactive until there is consent
    AdsManager* ads = nullptr;
};

// What the builder made around the parts, for wiring them once everything exists.
struct BuiltScreen {
    AppManager::ScreenMap map;
    PushAndAdverts pushAndAdverts;
    ListStatusBand* statusBand = nullptr;
    CodeListTemplates templates;
    AdvertView* advert = nullptr;
};

// The host's services every part may use.
struct HostServices {
    const AppEnvironment& environment;
    SavedData& savedData;
    Log& log;
    engine::Application& application;
    platform::UrlOpener& urlOpener;
    platform::AndroidBridge* androidBridge;  // none off Android and the desktop
};

// Hands every part its references (the templates move into the list's controller).
void WireControllerParts(ControllerParts& parts, BuiltScreen& built, const HostServices& host);

}  // namespace kf
