#include "app/screen/AddShiftCode.h"

namespace kf {

void AddShiftCode::Start() {
    if (button != nullptr) {
        button->onClick.AddListener([this] { ButtonClicked(); });
    }
}

void AddShiftCode::ButtonClicked() {
    ClickAndRun(host, &CodeListHost::showNewCodeDialog);
}

}  // namespace kf
