/*
 * Turns a tap on its button into the host's click sound and then its new-code dialog, skipping
 * whichever of the host, sound or dialog is absent.
 */
#include "app/app/AddShiftCode.h"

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
    if (host == nullptr) {
        return;
    }
    if (host->playClickSound) {
        host->playClickSound();
    }
    if (host->showNewCodeDialog) {
        host->showNewCodeDialog();
    }
}

}  // namespace kf
