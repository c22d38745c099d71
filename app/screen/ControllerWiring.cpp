/*
 * Adds the controller's ten components to one object and later hands them pointers to each other,
 * to the built screen and to the host's services. Adding and wiring are separate steps because the
 * parts refer to one another in a circle: the credits need the menu and the menu needs the
 * credits. Between the two steps the scene builder fills the BuiltScreen, from which the wiring
 * reads. The save keeper, the dialogs and the click sound are not wired here but by the builder
 * itself, which passes their addresses on through these parts.
 */
#include "ControllerWiring.h"

#include <utility>

#include "app/ads/AdsManager.h"
#include "app/ads/AdvertView.h"
#include "app/dialogs/CodeDialogBox.h"
#include "app/screen/AlertCredits.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/AppEnvironment.h"
#include "app/screen/AppMenu.h"
#include "app/screen/ClickSound.h"
#include "app/screen/CodeListController.h"
#include "app/screen/ListFreshnessLine.h"
#include "app/screen/PushAlerts.h"
#include "app/screen/SaveKeeper.h"
#include "app/screen/StartUp.h"
#include "app/ui/FeedbackManager.h"
#include "app/ui/SlideMenu.h"
#include "app/ui/ToggleButtonText.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Label.h"

namespace kf {
namespace {

// Takes `built` as non-const because the row templates are moved out of it.
void WireListAndAlerts(ControllerParts& c, BuiltScreen& built, const HostServices& host) {
    const AppManager::ScreenMap& map = built.map;
    // After this call the templates in `built` are moved from, so the same BuiltScreen cannot be
    // used to wire a second list. The sibling parts are given by address and may themselves still
    // be unwired at this point.
    c.list.Wire({.content = map.shiftCodesScrollContent,
                 .loadingPanel = map.loadingPanel,
                 .userGuide = map.userGuideScrollView,
                 .showUsed = map.showUsed,
                 .showExpired = map.showExpired,
                 .templates = std::move(built.templates)},
                {.environment = &host.environment,
                 .savedData = &host.savedData,
                 .log = &host.log,
                 .saves = &c.saves,
                 .alerts = &c.dialogs,
                 .api = map.api,
                 .codeDialog = map.codeDialogBox,
                 .ads = built.pushAndAdverts.ads,
                 .click = &c.click,
                 .freshness = &c.freshness});
    // The band is dereferenced here and is null by default, so the list must have been built
    // before the wiring.
    c.freshness.Wire(*built.statusBand, host.environment);
    c.pushAlerts.Wire(host.environment.settings.appManager, {.savedData = &host.savedData,
                                                             .log = &host.log,
                                                             .application = &host.application,
                                                             .push = built.pushAndAdverts.push,
                                                             .notifier = built.pushAndAdverts.notifier,
                                                             .saves = &c.saves,
                                                             .dialogs = &c.dialogs,
                                                             .list = &c.list,
                                                             .statusText = map.alertsStatusText,
                                                             .buttonText = map.toggleAlertsButtonText});
    // Here `push` is the PushAlerts part, whereas the field of the same name in the push alerts'
    // own wiring is the platform's push client. Of the settings only the upper limit of alerts is
    // handed over.
    c.credits.Wire(host.environment.settings.appManager.maxAlertsAvailable, {.savedData = &host.savedData,
                                                                             .saves = &c.saves,
                                                                             .dialogs = &c.dialogs,
                                                                             .push = &c.pushAlerts,
                                                                             .ads = built.pushAndAdverts.ads,
                                                                             .slideMenu = map.slideMenu,
                                                                             .menu = &c.menu});
}

// Only reads `built` and does not touch its templates, so it can run after they have moved into
// the list.
void WireMenuAndStartUp(ControllerParts& c, const BuiltScreen& built, const HostServices& host) {
    const AppManager::ScreenMap& map = built.map;
    c.menu.Wire(host.environment.settings.appManager, {.application = &host.application,
                                                       .urlOpener = &host.urlOpener,
                                                       .log = &host.log,
                                                       .saves = &c.saves,
                                                       .dialogs = &c.dialogs,
                                                       .list = &c.list,
                                                       .credits = &c.credits,
                                                       .feedback = map.feedbackManager,
                                                       .slideMenu = map.slideMenu,
                                                       .menuButtonText = map.toggleButtonText,
                                                       .codeDialog = map.codeDialogBox,
                                                       .advertView = built.advert});
    // The Android bridge is the one host service here that may be null; the builder looks it up
    // with Find, while the others must be present.
    c.startUp.Wire({.environment = &host.environment,
                    .application = &host.application,
                    .log = &host.log,
                    .savedData = &host.savedData,
                    .androidBridge = host.androidBridge,
                    .push = built.pushAndAdverts.push,
                    .saves = &c.saves,
                    .list = &c.list,
                    .pushAlerts = &c.pushAlerts,
                    .dialogs = &c.dialogs,
                    .ads = built.pushAndAdverts.ads,
                    .feedback = map.feedbackManager,
                    .pushListeners = built.pushAndAdverts.pushListeners});
    // The owner comes last and receives the screen map as well as the parts, so the map's fields
    // have to be filled before this line.
    c.owner.Wire({.startUp = &c.startUp,
                  .saves = &c.saves,
                  .list = &c.list,
                  .push = &c.pushAlerts,
                  .credits = &c.credits,
                  .menu = &c.menu,
                  .dialogs = &c.dialogs,
                  .click = &c.click},
                 map);
}

}  // namespace

// A braced list is evaluated from left to right, so the components are added in the order written.
// The references bind by position, which means this order and the order of the fields in
// ControllerParts have to be changed together.
ControllerParts AddControllerParts(engine::GameObject& controller) {
    return {controller.AddComponent<StartUp>(),           controller.AddComponent<AppMenu>(),
            controller.AddComponent<PushAlerts>(),        controller.AddComponent<CodeListController>(),
            controller.AddComponent<ListFreshnessLine>(), controller.AddComponent<AlertCredits>(),
            controller.AddComponent<SaveKeeper>(),        controller.AddComponent<AlertDialogs>(),
            controller.AddComponent<ClickSound>(),        controller.AddComponent<AppManager>()};
}

// Call it once for each build, as the builder's last step: what is put into `built` afterwards
// does not reach the parts through here.
void WireControllerParts(ControllerParts& parts, BuiltScreen& built, const HostServices& host) {
    WireListAndAlerts(parts, built, host);
    WireMenuAndStartUp(parts, built, host);
}

}  // namespace kf
