#pragma once
// The menu panel that slides down over the code list and back up out of sight, opened and closed
// by the menu button, and the administrator button that switches the app between user mode and
// administrator mode where the installation allows it (HasAdminConfiguration). One per scene,
// wired by the scene builder; tells its host when a slide has finished. Main thread only.
#include <string_view>

#include "app/model/SceneSettings.h"
#include "engine/core/Component.h"

namespace engine {
class GameObject;
class Label;
class ScrollView;
class TweenManager;
}  // namespace engine

namespace kf {

class MenuHost;
class ToggleButtonText;

// The administrator button's captions: each names the mode the next press switches to.
inline constexpr std::string_view kAdminModeCaption = "ADMIN MODE";
inline constexpr std::string_view kUserModeCaption = "USER MODE";

// Ids of the two slides, so tests and other parts can ask whether the menu is moving.
inline constexpr std::string_view kSlideMenuShowTween = "slideMenuShowTween";
inline constexpr std::string_view kSlideMenuHideTween = "slideMenuHideTween";

class SlideMenu final : public engine::Component {
public:
    // The menu button: Hide when shown, else Show.
    void Toggle();
    // Both are ignored while a slide is in progress.
    void Show();
    void Hide();
    // Flips administrator mode and fetches the list again for the new mode; does nothing in an
    // installation without the administrator configuration.
    void AdminButtonPressed();

    // Whether this installation may enter administrator mode (set by the builder).
    bool AdminAvailable() const { return adminAvailable; }

    // Scene setting: tweenTime, the duration of one slide in seconds.
    SlideMenuSettings settings;

    // Scene references, set by the builder.
    engine::GameObject* adminButton = nullptr;  // hidden without the administrator configuration
    engine::Label* adminButtonText = nullptr;
    MenuHost* host = nullptr;
    engine::GameObject* slidePanel = nullptr;  // opens at local y 0, closed one `height` above
    engine::GameObject* screenArea = nullptr;  // its rectangle's height is the slide distance
    engine::ScrollView* entries = nullptr;     // back at the top each time the menu opens
    ToggleButtonText* toggleButtonText = nullptr;
    bool adminAvailable = false;

    // Runtime state. `shown` is true from the start of opening until closing has finished.
    float height = 0;
    bool shown = false;
    bool tweening = false;

protected:
    void Awake() override;
    void Start() override;

private:
    // Lays the screen out and takes the slide distance from the screen area as it is now, so a
    // change of screen height applies from the next slide on.
    void MeasureHeight();
    void SetAdminCaption(std::string_view caption);

    engine::TweenManager* tweens_ = nullptr;
};

}  // namespace kf
