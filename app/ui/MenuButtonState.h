#pragma once
// What the menu button's next tap does, and so which caption it shows (ToggleButtonText).
// The values are fixed: scenes and saved layouts refer to them by number.

namespace kf {

enum class MenuButtonState : int {
    SHOW_MENU = 0,        // the menu is closed
    HIDE_MENU = 1,        // the menu is open or opening
    HIDE_USER_GUIDE = 2,  // the in-app user guide covers the list
};

}  // namespace kf
