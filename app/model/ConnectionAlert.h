#pragma once
// The connection-error dialog, shown alike by the code service client and the push sender when
// their retries are spent: "Please check your connection." with one RETRY button. Each caller keeps
// a flag that is set exactly while its own dialog is up, so that it shows one at a time. Main
// thread only.
#include <functional>
#include <string_view>

#include "app/model/Alert.h"

namespace kf {

inline constexpr std::string_view kConnectionAlertTitle = "Please check your connection.";

// Nothing while `shown` is set. Else sets it and shows the dialog; its RETRY hides the dialog,
// clears `shown` and runs `retry`. A dialog that `alerts` suppresses (one of the same title is on
// its way in or out) leaves `shown` clear: no button of ours is up that could clear it. `shown`
// must outlive the dialog.
void ShowConnectionAlert(AlertPresenter& alerts, bool& shown, std::function<void()> retry);

}  // namespace kf
