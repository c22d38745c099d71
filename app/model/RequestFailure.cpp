/*
 * Sorts a failed request into a course of action, works out the wait before another attempt, and
 * extracts and shows the service's explanation. The first three functions keep no state and can be
 * called independently. Only the dialog function changes something outside itself: the caller's
 * flag, which its OK button clears.
 */
#include "app/model/RequestFailure.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/BoundedJson.h"

namespace kf {
namespace {

constexpr int kEnvelopeDepth = 4;  // envelope, data, a list, a record
// A dialog shows a sentence or two; a longer text from the service is cut.
constexpr std::size_t kLongestMessage = 300;

}  // namespace

FailureCourse CourseOfFailure(bool networkError, std::int64_t status, SessionRecovery recovery) {
    // A network error is tested first, so `status` has no influence then. Statuses below 400 also
    // count as retryable here, which leaves only 4xx codes other than 408 and 429 for the tests
    // below.
    if (networkError || status < 400 || status >= 500 || status == 408 || status == 429) {
        return FailureCourse::Retry;
    }
    if (status == 401 && recovery == SessionRecovery::Available) {
        return FailureCourse::RecoverSession;
    }
    return FailureCourse::Refused;
}

double SecondsBeforeRetry(std::int64_t status, std::optional<double> retryAfter, double retryDelay,
                          double longest) {
    // With `longest` at 60, a Retry-After of 120 waits 60 seconds and a negative one waits 0.
    // `longest` must not be negative, as std::clamp needs ordered bounds. The fallback
    // `retryDelay` is returned without this cap.
    if ((status == 429 || status == 503) && retryAfter) {
        return std::clamp(*retryAfter, 0.0, longest);
    }
    return retryDelay;
}

std::string ServiceMessage(std::string_view replyText, std::int64_t status) {
    std::string joined;
    // A reply that does not parse within the depth limit is treated like one without messages and
    // ends in the HTTP status text.
    const auto reply = common::ParseBoundedJson<nlohmann::json>(replyText, kEnvelopeDepth);
    if (reply && reply->is_object()) {
        const auto messages = reply->find("messages");
        if (messages != reply->end() && messages->is_array()) {
            for (const auto& message : *messages) {
                // Items that are empty or not strings are skipped without dropping the rest. The
                // length limit applies to each message, so the joined text can be longer than 300.
                if (message.is_string() && !message.get_ref<const std::string&>().empty()) {
                    joined += (joined.empty() ? "" : "\n\n") +
                              common::CutShort(message.get_ref<const std::string&>(), kLongestMessage);
                }
            }
        }
    }
    return joined.empty() ? fmt::format("The service answered HTTP {}.", status) : joined;
}

void ShowRefusalAlert(AlertPresenter& alerts, bool& shown, std::string title, std::string message) {
    if (shown) {
        return;
    }
    shown = true;
    AlertContent content;
    content.title = std::move(title);
    content.body = std::move(message);
    content.plainBody = true;  // the service's words, which may quote a stored or typed text
    content.ok = AlertButton{"OK", [&shown](Alert& alert) {
                                 alert.Hide();
                                 shown = false;
                             }};
    content.height = 1000;
    // Without a dialog there is no OK button to clear the flag, and leaving it set would block
    // every later refusal using it.
    if (alerts.ShowAlert(std::move(content)) == nullptr) {
        shown = false;
    }
}

}  // namespace kf
