/*
 * Builds the dialog's content and ties its button to the caller's flag, which the click handler
 * holds by reference.
 */
#include "ConnectionAlert.h"

#include <string>
#include <utility>

namespace kf {

void ShowConnectionAlert(AlertPresenter& alerts, bool& shown, std::function<void()> retry) {
    if (shown) {
        return;
    }
    shown = true;
    AlertContent content;
    content.title = std::string(kConnectionAlertTitle);
    content.body =
        "Keyfinch can't reach the server.\n\nPlease ensure you are connected to the internet and try again.";
    content.ok = AlertButton{"RETRY", [&shown, retry = std::move(retry)](Alert& alert) {
                                 alert.Hide();
                                 // Cleared before the retry runs, because a retry that fails at
                                 // once may call this function again and would return early.
                                 shown = false;
                                 retry();
                             }};
    content.height = 1280;
    if (alerts.ShowAlert(std::move(content)) == nullptr) {
        shown = false;
    }
}

}  // namespace kf
