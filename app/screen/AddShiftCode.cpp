/*
 * Connects the button's click to the host's new-code dialog; host is checked at each tap.
 */
#include "app/screen/AddShiftCode.h"

namespace kf {

void AddShiftCode::Start() {
    if (button != nullptr) {
        button->onClick.AddListener([this] { ButtonClicked(); });
    }
}

void AddShiftCode::ButtonClicked() {
    if (host != nullptr) {
        ClickAndRun(*host, &CodeListHost::ShowNewCodeDialog);
    }
}

}  // namespace kf
