/*
 * Hooks the row's button at start so that a tap runs the row's action through its host.
 */
#include "app/screen/AdminRowButton.h"

namespace kf {

void AdminRowButton::Start() {
    if (button != nullptr) {
        button->onClick.AddListener([this] { ButtonClicked(); });
    }
}

void AdminRowButton::ButtonClicked() {
    if (host != nullptr && action != nullptr) {
        ClickAndRun(*host, action);
    }
}

}  // namespace kf
