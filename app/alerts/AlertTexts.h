#pragma once
// The fixed texts of push alerts and alert credits: the log lines of the push client's start and
// of the topic subscriptions, and the dialogs of the alert-credit offer and of a credited alert.
#include <string_view>

namespace kf::alert_texts {

inline constexpr std::string_view kDependenciesFailedLog = "Could not resolve all Firebase dependencies: ";
inline constexpr std::string_view kSubscribedLog = "Subscribed to topic: ";
inline constexpr std::string_view kUnsubscribedLog = "Unsubscribed from topic: ";
inline constexpr std::string_view kTokenLog = "Received Registration Token: ";
inline constexpr std::string_view kMessageFromLog = "Received a new message from: ";
// The marketing topic's test twin is its name after this prefix.
inline constexpr std::string_view kDebugTopicPrefix = "debug_";

inline constexpr std::string_view kOfferTitle = "Receive New Keyfinch!";
inline constexpr std::string_view kOfferBody =
    "Our <color=blue><u><link=\"PaidApp\">paid app</link></u></color> has this feature with no adverts.\n\n"
    "You can still get an alert on our free app if\nyou don't mind watching a quick advert.\n\n"
    "A free alert will be credited when the advert finishes.";
inline constexpr std::string_view kOfferYes = "GET A FREE ALERT";
inline constexpr std::string_view kNotNow = "NOT NOW";

inline constexpr std::string_view kLimitTitle = "Maximum Alerts Reached!";
inline constexpr std::string_view kLimitBodyStart = "You have reached the limit of ";
inline constexpr std::string_view kLimitBodyEnd =
    " free alerts!\n\nDo you want unlimited alerts and no ads?\nplease consider purchasing the paid app.";
inline constexpr std::string_view kLimitYes = "PURCHASE NOW";

inline constexpr std::string_view kAwardedTitle = "Code Alert Awarded!";
inline constexpr std::string_view kAwardedOneBody =
    "You now have 1 alert available!\n\nYou will be sent a notification\nas soon as a new code is found!\n";
inline constexpr std::string_view kAwardedBodyStart = "You now have ";
inline constexpr std::string_view kAwardedBodyEnd =
    " alerts available!\n\nYou will be sent a notification\nas soon as a new code is found!\n";

// The alerts button when no push can reach this installation: why, in the push client's words.
inline constexpr std::string_view kUnavailableTitle = "Alerts can't work here";
inline constexpr std::string_view kUnavailableNoBroker =
    "This installation has no push server to receive alerts from (no usable broker address is "
    "configured), so new code alerts can't reach it.\n\nThe code list still updates whenever you "
    "open the app.";
inline constexpr std::string_view kUnavailableNoLibrary =
    "The push messaging library could not start on this device, so new code alerts can't reach it."
    "\n\nThe code list still updates whenever you open the app.";

}  // namespace kf::alert_texts
