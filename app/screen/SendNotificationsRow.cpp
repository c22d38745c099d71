/*
 * Hooks the row's button to a handler that goes through ClickAndRun, and does nothing while no
 * host is set.
 */
#include "app/screen/SendNotificationsRow.h"

namespace kf {

void SendNotificationsRow::Start() {
    if (button != nullptr) {
        button->onClick.AddListener([this] { ButtonPressed(); });
    }
}

void SendNotificationsRow::ButtonPressed() {
    if (host != nullptr) {
        ClickAndRun(*host, &CodeListHost::ShowAdminNotificationDialog);
    }
}

}  // namespace kf
