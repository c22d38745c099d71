#pragma once
// What a failed exchange with one of the app's services leads to, shared by the code service
// client and the push sender: no reply, a timeout (408), a rate limit (429) and a server error
// (5xx) are tried again within the retry budget; a 401 to a request that carries the session
// recovers the session first; any other 4xx is the service saying no, which no retry changes, so
// the operation ends at once in a dialog with the service's own words. Pure functions apart from
// ShowRefusalAlert; main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/Alert.h"

namespace kf {

enum class FailureCourse {
    Retry,           // counted against the budget and tried again after a wait
    RecoverSession,  // the session is recovered, then as Retry
    Refused,         // ends at once: the refusal dialog
};

// Whether a 401 means "your session is gone" (requests that carry one) or a refusal like any other.
enum class SessionRecovery { Available, None };

FailureCourse CourseOfFailure(bool networkError, std::int64_t status, SessionRecovery recovery);

// Seconds before the next attempt: the Retry-After of a 429 or 503 reply (at most `longest`),
// else `retryDelay`.
double SecondsBeforeRetry(std::int64_t status, std::optional<double> retryAfter, double retryDelay,
                          double longest);

// The service's own words for a refusal: the "messages" of its reply envelope, joined by a blank
// line, or "The service answered HTTP 409." when the reply carries none.
std::string ServiceMessage(std::string_view replyText, std::int64_t status);

// A one-button dialog, `title` over the service's `message`, with OK. Nothing while `shown` is set;
// `shown` is set while the dialog is up (it must outlive the dialog).
void ShowRefusalAlert(AlertPresenter& alerts, bool& shown, std::string title, std::string message);

}  // namespace kf
