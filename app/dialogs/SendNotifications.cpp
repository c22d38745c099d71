/*
 * Turns the stored topic, title and body into a JSON packet and posts it from a coroutine, one
 * request at a time. A confirmed send builds the packet once and hands it to PostNotification,
 * which awaits Post and reads the result from a PostOutcome. A failure not classed as refused
 * raises retryCount, waits, and starts a new PostNotification task with the same text, so a retry
 * is a chain of tasks rather than a loop. retryCount, requestInProgress and the popup flags are
 * members, so separate sends share them.
 */
#include "SendNotifications.h"

#include <fmt/format.h>

#include <cassert>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/model/Alert.h"
#include "app/model/ConnectionAlert.h"
#include "app/model/Log.h"
#include "app/model/RequestFailure.h"
#include "engine/core/Awaitables.h"
#include "platform/http/RetryAfter.h"
#include "platform/http/Transport.h"

namespace kf {
namespace {

constexpr int kAlertHeight = 1280;

// Clears the in-flight flag however the post ends, cancellation included.
class InFlight {
public:
    explicit InFlight(bool& flag) : flag_(flag) { flag_ = true; }
    ~InFlight() { flag_ = false; }
    // A copy would clear the flag when destroyed, while the original's post could still be
    // running.
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    bool& flag_;
};

}  // namespace

void SendNotifications::Awake() {
    // Later code dereferences both pointers without a check. refresh may stay empty, as
    // APIErrorPopup tests it first.
    assert(alerts != nullptr && log != nullptr);
}

void SendNotifications::SetTopic(std::string newTopic) {
    topic = std::move(newTopic);
    log->Print("Notification topic set to " + topic);
}

void SendNotifications::ConfirmNotification() {
    AlertContent content;
    content.title = "CAUTION - ARE YOU SURE?";
    content.body =
        "Are you sure you want to send a push notification to all devices subscribed to the topic '" + topic +
        "' ?\n\nTitle: " + title + "\nBody: " + body;
    // The confirmation stays up under the result alert: each YES sends once more.
    content.ok = AlertButton{"YES", [this](Alert&) { SendNotification(); }};
    content.no = AlertButton{"NO", [](Alert& alert) { alert.Hide(); }};
    content.height = kAlertHeight;
    alerts->ShowAlert(std::move(content));
}

void SendNotifications::SendNotification() {
    std::string packet = CreatePacket();
    log->Print(packet);
    StartTask(PostNotification(std::move(packet)));
}

std::string SendNotifications::CreatePacket() const {
    nlohmann::ordered_json packet;
    packet["to"] = "/topics/" + topic;
    packet["collapse_key"] = "type_a";
    nlohmann::ordered_json notification;
    notification["body"] = body;
    notification["title"] = title;
    notification["sound"] = "default";
    packet["notification"] = std::move(notification);
    // Indent -1 gives a single line. With the replace handler, invalid UTF-8 in the topic, title
    // or body becomes U+FFFD; the default handler would throw here.
    return packet.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

engine::Task SendNotifications::PostNotification(std::string jsonBody) {
    // With maxRetrys 3, posts made at counts 0, 1 and 2 may fail; the task that finds 3 shows the
    // alert and posts nothing. The count stays there until a success or an alert callback resets
    // it.
    if (retryCount >= maxRetrys) {
        log->Print("PostNotification max retrys reached...");
        APIErrorPopup();
        co_return;
    }
    // Nothing suspends between leaving this loop and setting the flag below, so on the single main
    // thread two waiting tasks cannot both get through.
    while (requestInProgress) {
        co_await engine::NextFrame{};
    }
    PostOutcome outcome;
    {
        // The scope ends before the retry wait, so another send can post while this one sleeps.
        // Post borrows jsonBody and outcome by reference; both live in this coroutine's frame
        // until it finishes.
        InFlight inFlight(requestInProgress);
        log->Print("Running PostNotification() coroutine...");
        co_await Post(jsonBody, outcome);
    }
    if (!outcome.sent) {
        if (CourseOfFailure(outcome.networkError, outcome.status, SessionRecovery::None) ==
            FailureCourse::Refused) {
            // A wrong key or an unknown topic: sending the same packet again changes nothing.
            std::string message = ServiceMessage(outcome.reply, outcome.status);
            log->Warn(fmt::format("PostNotification refused by the push service (HTTP {}): {}",
                                  outcome.status, message));
            ShowRefusalAlert(*alerts, refusalDisplayed, "Push not sent", std::move(message));
            co_return;
        }
        ++retryCount;
        co_await engine::WaitSeconds(RetryWait(outcome));
        // The new task takes over the text and runs the limit check again with the raised count.
        StartTask(PostNotification(std::move(jsonBody)));
        co_return;
    }
    retryCount = 0;
    log->Print("Push notification sent sucessfully to " + topic);
    APISuccessPopup();
}

double SendNotifications::RetryWait(const PostOutcome& outcome) const {
    std::optional<double> retryAfter;
    if (outcome.retryAfter) {
        // Retry-After may hold a number of seconds or an HTTP date, and a date needs the current
        // time to become a wait.
        retryAfter = platform::RetryAfterSeconds(*outcome.retryAfter, std::time(nullptr));
    }
    return SecondsBeforeRetry(outcome.networkError ? 0 : outcome.status, retryAfter, retryDelay,
                              longestRetryAfter);
}

engine::Task SendNotifications::Post(const std::string& jsonBody, PostOutcome& outcome) {
    // Each early return below thus reaches the caller as a network error with status 0 and sent
    // false.
    outcome.networkError = true;  // until a reply arrives
    const auto transport = platform::ClassifyTransport(serverEndpoint);
    if (!transport) {
        log->Warn("PostNotification not sent: " + transport.error());
        co_return;
    }
    // This check comes before the request holding serverKey is built, so a rejected transport
    // sends nothing.
    if (transport->transport == platform::Transport::NetworkPlain && !allowInsecureHttp) {
        log->Warn(fmt::format(
            "PostNotification not sent: the push server key would cross the network unencrypted to {}; use "
            "https, or set KEYFINCH_ALLOW_INSECURE_HTTP to allow plain http",
            transport->host));
        co_return;
    }
    platform::HttpRequest request{"POST",
                                  serverEndpoint,
                                  {{"Content-Type", "application/json"}, {"Authorization", serverKey}},
                                  jsonBody};
    http_.SetSettings(httpSettings);
    platform::HttpTransfer transfer = http_.Start(request);
    http_.Poll();
    // One poll per frame moves the transfer along without blocking; a transfer finished by the
    // first poll skips the wait.
    while (!transfer.Done()) {
        co_await engine::NextFrame{};
        http_.Poll();
    }
    if (transfer.NetworkError()) {
        log->Warn("PostNotification failed: " + transfer.ErrorText());
        co_return;
    }
    outcome.networkError = false;
    outcome.status = transfer.StatusCode();
    outcome.reply = transfer.ReplyText();
    outcome.retryAfter = transfer.Header("Retry-After");
    // A 503, for example, leaves sent false but networkError false too, so the caller judges it by
    // status, reply and Retry-After.
    if (outcome.status >= 400) {
        log->Warn(fmt::format("PostNotification failed: HTTP {}", outcome.status));
    } else {
        outcome.sent = true;
    }
}

void SendNotifications::APIErrorPopup() {
    // The callback clears the count so that posts are possible again, then runs refresh; it does
    // not resend the packet.
    ShowConnectionAlert(*alerts, popupDisplayed, [this] {
        retryCount = 0;
        if (refresh) {
            refresh();
        }
    });
}

void SendNotifications::APISuccessPopup() {
    if (popupDisplayed) {
        return;
    }
    popupDisplayed = true;
    AlertContent content;
    content.title = "Success";
    content.body = "Push notification has been sent to " + topic + " successfully.";
    content.ok = AlertButton{"OK", [this](Alert& alert) {
                                 alert.Hide();
                                 popupDisplayed = false;
                                 retryCount = 0;
                             }};
    content.height = kAlertHeight;
    // No alert means no OK button to clear the flag, which would then block every later success
    // popup.
    if (alerts->ShowAlert(std::move(content)) == nullptr) {
        popupDisplayed = false;
    }
}

}  // namespace kf
