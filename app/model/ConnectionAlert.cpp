/*
 * Builds the wording for a failed connection and puts it in a dialog guarded by the caller's flag.
 * The flag is set before the dialog is requested, and cleared by whichever button is clicked or at
 * once when no dialog results. The shorter overload supplies a fixed body and passes on to the
 * full one.
 */
#include "ConnectionAlert.h"

#include <fmt/format.h>

#include <utility>

namespace kf {

std::string ConnectionAlertBody(const ConnectionFailure& failure) {
    // Carries its own leading space and brackets, so the sentences below read correctly with or
    // without a host.
    const std::string where = failure.host.empty() ? std::string() : " (" + failure.host + ")";
    switch (failure.kind) {
        case ConnectionFailure::Kind::NameNotResolved:
            return fmt::format(
                "Keyfinch can't look up the code service's address{}.\n\nPlease ensure you are connected to "
                "the internet and try again.",
                where);
        case ConnectionFailure::Kind::ErrorReply:
            return fmt::format(
                "The code service{} answered with an error (HTTP {}).\n\nIt may be busy or down for a while; "
                "please try again later.",
                where, failure.status);
        // Leaves the switch for the general text below, which also ends the function for a kind
        // outside the enumerators.
        case ConnectionFailure::Kind::NoAnswer:
            break;
    }
    return fmt::format(
        "Keyfinch can't reach the code service{}.\n\nIt may be down for a while; please try again later.",
        where);
}

void ShowConnectionAlert(AlertPresenter& alerts, bool& shown, std::string body, std::function<void()> retry,
                         std::function<void()> showSaved) {
    if (shown) {
        return;
    }
    shown = true;
    AlertContent content;
    content.title = std::string(kConnectionAlertTitle);
    content.body = std::move(body);
    content.plainBody = true;  // names a host from the configuration
    // The flag is captured by reference, and it is cleared before the callback runs: if `retry`
    // leads straight back to this function, a flag still set would make that call return without a
    // dialog.
    content.ok =
        AlertButton{std::string(kConnectionRetryButton), [&shown, retry = std::move(retry)](Alert& alert) {
                        alert.Hide();
                        shown = false;
                        retry();
                    }};
    // An empty function means there is no list to offer, so `no` stays unset and the dialog has
    // one button.
    if (showSaved) {
        content.no = AlertButton{std::string(kShowSavedListButton),
                                 [&shown, showSaved = std::move(showSaved)](Alert& alert) {
                                     alert.Hide();
                                     shown = false;
                                     showSaved();
                                 }};
    }
    content.height = 1280;
    if (alerts.ShowAlert(std::move(content)) == nullptr) {
        shown = false;
    }
}

void ShowConnectionAlert(AlertPresenter& alerts, bool& shown, std::function<void()> retry) {
    ShowConnectionAlert(
        alerts, shown,
        "Keyfinch can't reach the server.\n\nPlease ensure you are connected to the internet and "
        "try again.",
        std::move(retry));
}

}  // namespace kf
