#include "app/screen/AddShiftCode.h"

namespace kf {

void AddShiftCode::Awake() {
    host = GetServices().Find<CodeListHost>();
}

void AddShiftCode::Start() {
    if (button != nullptr) {
        button->onClick.AddListener([this] { ButtonClicked(); });
    }
}

void AddShiftCode::ButtonClicked() {
    ClickAndRun(host, &CodeListHost::showNewCodeDialog);
}

}  // namespace kf
