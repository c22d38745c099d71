/*
 * Passes a tap on the row's button to the list's host, which plays the click sound and then opens
 * the push dialog, skipping whichever callback is unset.
 */
#include "app/app/SendNotificationsRow.h"

namespace kf {

void SendNotificationsRow::Awake() {
    host = GetServices().Find<CodeListHost>();
}

void SendNotificationsRow::Start() {
    if (button != nullptr) {
        button->onClick.AddListener([this] { ButtonPressed(); });
    }
}

void SendNotificationsRow::ButtonPressed() {
    if (host == nullptr) {
        return;
    }
    if (host->playClickSound) {
        host->playClickSound();
    }
    if (host->showAdminNotificationDialog) {
        host->showAdminNotificationDialog();
    }
}

}  // namespace kf
