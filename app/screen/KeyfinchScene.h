#pragma once
// Builds Keyfinch's one screen into an empty scene: the canvas (1080 x 1920 layout units), the
// dark-themed header with the menu button, the alerts status bar, the code list's scroll view and
// the user guide's, the loading panel, the app controller's parts with their references, and the alert
// dialog template. Looks and texts come from the scene settings of the AppEnvironment service.
// Runs as the scene's builder, so a reload builds the same screen anew. Main thread only.
#include <functional>

#include "engine/core/Template.h"

namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace kf {

struct SceneSettings;

// Names of the screen's objects, for the parts that find them by path and for tests.
namespace scene_paths {
inline constexpr const char* kCanvas = "Canvas";
inline constexpr const char* kLoadingPanel = "Canvas/CodeArea/LoadingPanel";
inline constexpr const char* kCodesScrollView = "Canvas/CodeArea/ShiftCodesScrollView";
inline constexpr const char* kCodesScrollContent =
    "Canvas/CodeArea/ShiftCodesScrollView/ShiftCodesScrollContent";
inline constexpr const char* kUserGuideScrollView = "Canvas/CodeArea/UserGuideScrollView";
inline constexpr const char* kMenuButton = "Canvas/Header/MenuButton";
inline constexpr const char* kAlertsStatusText = "Canvas/AlertsBar/AlertsStatusText";
inline constexpr const char* kAlertsButton = "Canvas/AlertsBar/ToggleAlertsButton";
}  // namespace scene_paths

class AppManager;
class Notice;

// Fills `scene` (which must be empty, with the host's services provided: AppEnvironment,
// SavedData, Log, UrlOpener, Clipboard) and answers the controller it built.
AppManager& BuildKeyfinchScene(engine::Scene& scene);

// The alert dialog template: a full-canvas root holding the DisplayAlert component, a backdrop that
// takes every tap behind the dialog, and the rounded panel with title, rich-text body (links open
// through OpenHyperlinks) and the OK or yes/no buttons. Every instance shows in front of `canvas`.
// `clickSound` plays on every button of a dialog (may be empty); a link that cannot be opened is
// reported in `notice` (when given).
engine::Template MakeAlertTemplate(const SceneSettings& settings, engine::GameObject& canvas,
                                   std::function<void()> clickSound = {}, Notice* notice = nullptr);

}  // namespace kf
