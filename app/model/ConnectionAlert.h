#pragma once
// The connection-error dialog, shown alike by the code service client and the push sender when
// their retries are spent: "Please check your connection." with a RETRY button and, when a list is
// on screen that the user can go on with, a second button "SHOW SAVED LIST". Its text names what
// failed: the code service, and the internet only when the service's name could not be looked up.
// Each caller keeps a flag that is set exactly while its own dialog is up, so that it shows one
// at a time. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/model/Alert.h"

namespace kf {

inline constexpr std::string_view kConnectionAlertTitle = "Please check your connection.";
inline constexpr std::string_view kConnectionRetryButton = "RETRY";
inline constexpr std::string_view kShowSavedListButton = "SHOW SAVED LIST";

// How the last attempt failed.
struct ConnectionFailure {
    enum class Kind {
        NoAnswer,         // refused, timed out or cut off
        NameNotResolved,  // the host's name could not be looked up: no network or no DNS
        ErrorReply,       // the service answered with an error status
    };
    Kind kind = Kind::NoAnswer;
    std::string host;         // the service's host, as in its address
    std::int64_t status = 0;  // with ErrorReply
};

// The dialog's body for `failure` of the code service.
std::string ConnectionAlertBody(const ConnectionFailure& failure);

// Nothing while `shown` is set. Else sets it and shows the dialog with `body`; its RETRY hides the
// dialog, clears `shown` and runs `retry`; with `showSaved` set, "SHOW SAVED LIST" hides it, clears
// `shown` and runs `showSaved`. A dialog that `alerts` suppresses (one of the same title is on its
// way in or out) leaves `shown` clear: no button of ours is up that could clear it. `shown` must
// outlive the dialog.
void ShowConnectionAlert(AlertPresenter& alerts, bool& shown, std::string body, std::function<void()> retry,
                         std::function<void()> showSaved = {});
// The same with the general text, for a caller that has no list to offer.
void ShowConnectionAlert(AlertPresenter& alerts, bool& shown, std::function<void()> retry);

}  // namespace kf
