#pragma once
// Builds the slide menu into the screen: the area below the header that the panel slides over
// (it clips the panel, so the header stays in front), the panel with the app's menu entries and
// the administrator button, and the menu button's caption and tap. Main thread only, while the
// scene is built.
namespace engine {
class GameObject;
}

namespace kf {

class MenuHost;
class SlideMenu;
struct SceneSettings;

namespace slide_menu_paths {
inline constexpr const char* kScreenArea = "Canvas/SlideMenu";
inline constexpr const char* kSlidePanel = "Canvas/SlideMenu/SlidePanel";
inline constexpr const char* kEntriesView = "Canvas/SlideMenu/SlidePanel/EntriesView";
inline constexpr const char* kEntries = "Canvas/SlideMenu/SlidePanel/EntriesView/Entries";
inline constexpr const char* kAdminButton = "Canvas/SlideMenu/SlidePanel/AdminButton";
// The alerts switch and the alert-credit offer.
inline constexpr const char* kAlertsSwitchSlot =
    "Canvas/SlideMenu/SlidePanel/EntriesView/Entries/AlertsSwitchSlot";
inline constexpr const char* kAlertCreditSlot =
    "Canvas/SlideMenu/SlidePanel/EntriesView/Entries/AlertCreditSlot";
inline constexpr const char* kRateAppButton = "Canvas/SlideMenu/SlidePanel/EntriesView/Entries/RateAppButton";
}  // namespace slide_menu_paths

// Adds the menu as the last child of `canvas`, covering it below `headerHeight` canvas units, puts
// the SlideMenu on `host`, and gives `menuButton` (a Button with a "Caption" label child) its
// ToggleButtonText (the menu's toggleButtonText) and its tap. The entries call `menuHost`; the
// administrator button shows only when `adminAvailable`.
SlideMenu& BuildSlideMenu(engine::GameObject& canvas, engine::GameObject& host,
                          engine::GameObject& menuButton, float headerHeight, const SceneSettings& settings,
                          MenuHost& menuHost, bool adminAvailable);

}  // namespace kf
