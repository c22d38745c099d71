#pragma once
// POST /push/send: takes a push packet as a legacy topic push service would ({"to": "/topics/NAME",
// "collapse_key": ..., "notification": {"body", "title", "sound"}}, with the push server key as the
// whole "Authorization" value), and publishes it through the gateway to the MQTT topic
// "keyfinch/topics/NAME". The reply says 200 and carries the message's id only once the broker has
// acknowledged it; 401 for a missing or wrong key, 400 for a packet of the wrong shape, an
// unknown topic or a text breaking the rule of code texts (TextRules.h), 413 for a message over the broker's
// packet limit (never published: a broker closes the connection over one), 503 when the broker did not take
// it. Every message gets an id of its own, so that devices can drop the repeats that QoS 1 allows. Any
// thread.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/HttpExchange.h"
#include "server/Problem.h"
#include "server/PushGateway.h"
#include "server/WebhookMessage.h"

namespace server {

// The MQTT topic under which devices listen for the push topic `name`.
std::string MqttTopicFor(std::string_view name);

class PushSendRoute {
public:
    PushSendRoute(std::string serverKey, std::vector<std::string> topics, PushGateway& gateway);

    // For a POST of the route's path (the handler's route table sends it nothing else). `reply` is
    // called exactly once: at once for a refused request, else when the broker has answered (on a
    // gateway thread).
    void Handle(const ApiRequest& request, std::function<void(ApiReply)> reply);

    // Publishes a message the service makes itself (its topic one of the route's) as a sent packet
    // would be; `done` as for PushGateway::Publish.
    void Announce(const PushMessage& message, PushGateway::Done done);

    bool BrokerConnected() const { return gateway_.Connected(); }

    // Told of every message the broker accepted, on a gateway thread; it must return quickly. Set
    // before serving.
    void OnAccepted(std::function<void(const PushMessage&)> listener) { onAccepted_ = std::move(listener); }

private:
    struct Published {
        PushMessage message;
        std::string payload;
    };
    Outcome<Published> Prepare(const ApiRequest& request);
    std::string MessageIdFor(const std::string& packet);
    void Remember(const std::string& packet, const std::string& messageId, bool accepted);

    void Publish(const PushMessage& message, const std::string& payload, PushGateway::Done done);

    const std::string serverKeyHash_;
    const std::vector<std::string> topics_;
    PushGateway& gateway_;
    std::function<void(const PushMessage&)> onAccepted_;

    // A packet that the broker may have taken although the reply said 503 (it went out but the
    // acknowledgement came too late) keeps its message id for a while, so that the sender's retry of
    // the same packet reaches each device once.
    struct Unconfirmed {
        std::string messageId;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex unconfirmedLock_;
    std::unordered_map<std::string, Unconfirmed> unconfirmed_;
    std::deque<std::string> unconfirmedOrder_;
};

}  // namespace server
