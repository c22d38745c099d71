#pragma once
// Builds the code dialog into the screen: a full-screen root that dims the list and closes the
// dialog when tapped beside the panel, the rounded panel with the code, its reward and the three
// actions, and the still empty roots of the administrator's code editor and push dialog. Main
// thread only, while the scene is built.
namespace engine {
class GameObject;
}

namespace kf {

class CodeDialogBox;
class CodeDialogHost;
struct SavedData;
struct SceneSettings;

namespace code_dialog_paths {
inline constexpr const char* kRoot = "Canvas/CodeDialog";
inline constexpr const char* kPanel = "Canvas/CodeDialog/Panel";
inline constexpr const char* kAdminDialogRoot = "Canvas/AdminDialog";
inline constexpr const char* kAdminNotificationDialogRoot = "Canvas/AdminNotificationDialog";
}  // namespace code_dialog_paths

// Adds the dialogs as the last children of `canvas` (in front of what is there) and the
// CodeDialogBox to `host`, calling `dialogHost` and keeping its marks in `savedData`.
CodeDialogBox& BuildCodeDialogBox(engine::GameObject& canvas, engine::GameObject& host,
                                  const SceneSettings& settings, CodeDialogHost& dialogHost,
                                  SavedData& savedData);

}  // namespace kf
