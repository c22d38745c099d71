#pragma once
// The menu button's caption. The slide menu and the app controller tell it which state the menu
// is in; it shows the caption for that state and keeps nothing else. Lives on the menu button;
// main thread only.
#include "app/model/SceneSettings.h"
#include "app/ui/MenuButtonState.h"
#include "engine/core/Component.h"

namespace engine {
class Label;
}

namespace kf {

class ToggleButtonText final : public engine::Component {
public:
    // SHOW_MENU shows showText, HIDE_MENU hideText, HIDE_USER_GUIDE userGuideText; any other
    // value leaves the caption as it is.
    void SetMenuState(MenuButtonState state);

    // Captions (scene settings): showText, hideText, userGuideText.
    ToggleButtonTextSettings settings;

    // Scene reference, set by the builder.
    engine::Label* buttonText = nullptr;
};

}  // namespace kf
