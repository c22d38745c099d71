#pragma once
// The administrator's push sender: posts one push message for a topic to the push service's send
// endpoint, retries a failed post after retryDelay until maxRetrys failed posts, and reports the
// outcome in an alert dialog (the connection alert, or "Success"). The topic comes from the
// push-notification dialog; title and body are installation settings; the server key is run-time
// configuration and never built in. One per scene, wired by the scene builder. Main thread only;
// HTTP never blocks a frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Task.h"
#include "platform/http/HttpClient.h"

namespace kf {

class AlertPresenter;
class Log;

class SendNotifications final : public engine::Component {
public:
    // Stores the topic name (without prefix) that the next send addresses.
    void SetTopic(std::string topic);
    // The Send button: asks for confirmation in a two-button alert that shows the topic, title and
    // body to be sent, whose YES sends (once per press).
    void ConfirmNotification();
    // Builds the packet and starts PostNotification with it.
    void SendNotification();
    // The compact JSON packet: "to", "collapse_key", "notification" {"body", "title", "sound"}.
    std::string CreatePacket() const;
    // Posts `jsonBody`; a failed post starts another one after retryDelay, and once retryCount has
    // reached maxRetrys the connection alert shows instead of a post.
    engine::Task PostNotification(std::string jsonBody);
    // The result alerts; at most one of the two is up (popupDisplayed).
    void APIErrorPopup();
    void APISuccessPopup();

    // Run-time configuration and settings, set by the builder.
    std::string serverKey;  // sent unchanged as "Authorization"; never logged
    std::string serverEndpoint;
    std::string title;
    std::string body;
    std::int32_t maxRetrys = 3;
    bool requestInProgress = false;
    std::int32_t retryCount = 0;
    float retryDelay = 1.0f;
    bool popupDisplayed = false;
    bool refusalDisplayed = false;  // the refusal dialog is up
    // The longest wait a Retry-After of a 429 or 503 reply may ask for, in seconds.
    float longestRetryAfter = 120.0f;
    std::string topic;
    platform::HttpSettings httpSettings;
    // Permission to send the server key over plain http to a host other than loopback.
    bool allowInsecureHttp = false;

    // Scene references, set by the builder: where the alerts show, and the code list refresh that
    // the connection alert's RETRY starts.
    AlertPresenter* alerts = nullptr;
    std::function<void()> refresh;
    Log* log = nullptr;

protected:
    void Awake() override;

private:
    // How one post ended.
    struct PostOutcome {
        bool sent = false;
        bool networkError = false;  // no reply, or a transport that may not be used
        std::int64_t status = 0;
        std::string reply;
        std::optional<std::string> retryAfter;
    };
    engine::Task Post(const std::string& jsonBody, PostOutcome& outcome);
    // Seconds before the next attempt after `outcome`.
    double RetryWait(const PostOutcome& outcome) const;

    platform::HttpClient http_;
};

}  // namespace kf
