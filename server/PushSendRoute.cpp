/*
 * Turns a push packet into an MQTT publish and answers the request when the gateway reports back.
 * Handle has Prepare check the key and the packet and build the device payload, then compares the
 * size with the broker's limit and publishes. The gateway's answer first updates the table of
 * unconfirmed packets and then becomes the reply. That table, keyed by the raw request body, lets
 * a retry of a failed packet go out under its earlier message id. Messages from Announce share the
 * publishing step but bypass the checks and the table.
 */
#include "server/PushSendRoute.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "common/BoundedJson.h"
#include "server/ApiHandler.h"
#include "server/TextRules.h"
#include "server/Tokens.h"

namespace server {
namespace {

constexpr std::string_view kTopicPrefix = "/topics/";
constexpr std::string_view kMqttRoot = "keyfinch/topics/";
// Counted from the latest failure of the packet, since each failure sets the time anew.
constexpr auto kUnconfirmedFor = std::chrono::minutes(10);
// Bounds memory: the whole packet text is kept for each one, both as the map's key and in the
// order queue.
constexpr std::size_t kMaxUnconfirmed = 256;
// The packet is an object holding one object; a little room beyond, no more.
constexpr int kMaxPacketDepth = 4;

Failure Invalid(std::string detail) {
    return Failure{Problem::InvalidField, std::move(detail)};
}

// A string member that may be absent; present, it must be a string.
bool OptionalString(const nlohmann::json& object, const char* name, std::string& out) {
    // An absent member leaves `out` as it was, so the callers' empty strings stand for "not
    // given". A JSON null counts as present and is refused.
    const auto it = object.find(name);
    if (it == object.end()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// What devices receive: the packet's notification with the message's own id.
std::string DevicePayload(const PushMessage& message, std::string_view collapseKey, std::string_view sound) {
    nlohmann::ordered_json out;
    out["message_id"] = message.messageId;
    out["from"] = std::string(kTopicPrefix) + message.topic;
    // An empty string in the packet is treated like a missing one: the member is left out.
    if (!collapseKey.empty()) {
        out["collapse_key"] = collapseKey;
    }
    out["notification"]["title"] = message.title;
    out["notification"]["body"] = message.body;
    if (!sound.empty()) {
        out["notification"]["sound"] = sound;
    }
    // The `replace` handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string MqttTopicFor(std::string_view name) {
    return std::string(kMqttRoot) + std::string(name);
}

PushSendRoute::PushSendRoute(std::string serverKey, std::vector<std::string> topics, PushGateway& gateway)
    : serverKeyHash_(HashToken(serverKey)), topics_(std::move(topics)), gateway_(gateway) {}

void PushSendRoute::Handle(const ApiRequest& request, std::function<void(ApiReply)> reply) {
    auto prepared = Prepare(request);
    if (!prepared.ok()) {
        reply(ApiHandler::ProblemReply(prepared.failure()));
        return;
    }
    const Published published = std::move(prepared).value();
    // The gateway would refuse an oversized message too, but only as "not accepted", which ends as
    // a 503. Asking first gives the sender a 413 with the limit in it.
    if (const auto limit =
            gateway_.LimitExceededBy(MqttTopicFor(published.message.topic), published.payload)) {
        reply(ApiHandler::ProblemReply(Failure{Problem::PushTooLarge, std::to_string(*limit)}));
        return;
    }
    // The callback may run on a gateway thread after Handle has returned, so it owns copies of the
    // message and the body. It also holds `this`: the route must live until the gateway has
    // answered.
    Publish(
        published.message, published.payload,
        [this, message = published.message, body = request.body, reply = std::move(reply)](bool accepted) {
            // Before the reply, so that a sender who retries as soon as the 503 arrives already
            // finds the id.
            Remember(body, message.messageId, accepted);
            if (!accepted) {
                reply(ApiHandler::ProblemReply(Failure{Problem::BrokerUnavailable, {}}));
                return;
            }
            nlohmann::ordered_json data;
            data["message_id"] = message.messageId;
            data["topic"] = message.topic;
            reply(EnvelopeReply(200, {"Push message sent"}, std::move(data)));
        });
}

// The caller supplies the message id. A failure is not remembered here, so a caller that tries
// again must pass the same id for devices to see a repeat.
void PushSendRoute::Announce(const PushMessage& message, PushGateway::Done done) {
    Publish(message, DevicePayload(message, {}, "default"), std::move(done));
}

void PushSendRoute::Publish(const PushMessage& message, const std::string& payload, PushGateway::Done done) {
    gateway_.Publish(MqttTopicFor(message.topic), payload,
                     [this, message, done = std::move(done)](bool accepted) {
                         // The listener hears of the message before the sender does, and not at
                         // all when the publish failed.
                         if (accepted && onAccepted_) {
                             onAccepted_(message);
                         }
                         done(accepted);
                     });
}

Outcome<PushSendRoute::Published> PushSendRoute::Prepare(const ApiRequest& request) {
    // The whole header value is the key, as the sender sends it; compared as hashes, so neither
    // the length nor any prefix of the key shows in the time taken.
    if (request.authorization.empty() || !SecretsEqual(HashToken(request.authorization), serverKeyHash_)) {
        return Problem::WrongPushKey;
    }
    auto parsed = common::ParseBoundedJson<nlohmann::json>(request.body, kMaxPacketDepth);
    if (!parsed.ok() || !parsed.value().is_object()) {
        return Problem::MalformedJson;
    }
    const nlohmann::json& packet = parsed.value();
    const auto to = packet.find("to");
    if (to == packet.end() || !to->is_string()) {
        return Invalid("\"to\" must be a string");
    }
    // A view into `parsed`, hence valid only while that lives; the topic is copied out of it.
    // "/topics/news" gives "news", published under "keyfinch/topics/news".
    const std::string_view address = to->get_ref<const std::string&>();
    if (!address.starts_with(kTopicPrefix)) {
        return Invalid("\"to\" must be \"/topics/\" followed by a topic name");
    }
    const std::string topic(address.substr(kTopicPrefix.size()));
    // An exact match against the configured names, so a name with a slash or an MQTT wildcard gets
    // through only if it is listed.
    if (std::find(topics_.begin(), topics_.end(), topic) == topics_.end()) {
        return Invalid("\"to\" names an unknown topic");
    }
    std::string collapseKey;
    if (!OptionalString(packet, "collapse_key", collapseKey)) {
        return Invalid("\"collapse_key\" must be a string");
    }
    const auto notification = packet.find("notification");
    if (notification == packet.end() || !notification->is_object()) {
        return Invalid("\"notification\" must be an object");
    }
    std::string title;
    std::string body;
    std::string sound;
    // OptionalString lets a missing member pass, so presence is tested separately. An empty title
    // or body is accepted.
    if (!notification->contains("title") || !OptionalString(*notification, "title", title)) {
        return Invalid("\"notification\".\"title\" must be a string");
    }
    if (!notification->contains("body") || !OptionalString(*notification, "body", body)) {
        return Invalid("\"notification\".\"body\" must be a string");
    }
    if (!OptionalString(*notification, "sound", sound)) {
        return Invalid("\"notification\".\"sound\" must be a string");
    }
    // Every device shows these: the rule of the code texts, so none can hide or reorder what a
    // reader sees, ring a terminal's bell or cut a text short in a C string.
    const std::pair<const char*, const std::string*> texts[] = {{"\"notification\".\"title\"", &title},
                                                                {"\"notification\".\"body\"", &body},
                                                                {"\"notification\".\"sound\"", &sound},
                                                                {"\"collapse_key\"", &collapseKey}};
    for (const auto& [field, text] : texts) {
        if (!IsAcceptableText(*text)) {
            return Invalid(std::string(field) + " must not contain control characters");
        }
    }

    Published published;
    published.message = PushMessage{MessageIdFor(request.body), topic, title, body};
    published.payload = DevicePayload(published.message, collapseKey, sound);
    return published;
}

// The bytes of the packet must match exactly: the same JSON with other spacing gets a new id. An
// expired entry is ignored here, not removed.
std::string PushSendRoute::MessageIdFor(const std::string& packet) {
    std::lock_guard lock(unconfirmedLock_);
    const auto it = unconfirmed_.find(packet);
    if (it != unconfirmed_.end() && it->second.until > std::chrono::steady_clock::now()) {
        return it->second.messageId;
    }
    return NewToken();
}

void PushSendRoute::Remember(const std::string& packet, const std::string& messageId, bool accepted) {
    std::lock_guard lock(unconfirmedLock_);
    if (accepted) {
        unconfirmed_.erase(packet);
        return;
    }
    const bool known = unconfirmed_.contains(packet);
    unconfirmed_[packet] = Unconfirmed{messageId, std::chrono::steady_clock::now() + kUnconfirmedFor};
    if (!known) {
        // A packet that fails again keeps its place in the queue; only its time is renewed.
        unconfirmedOrder_.push_back(packet);
    }
    // Drops from the front, the longest queued: a 257th packet pushes out the first, whose retry
    // would then get a new id.
    while (unconfirmedOrder_.size() > kMaxUnconfirmed) {
        unconfirmed_.erase(unconfirmedOrder_.front());
        unconfirmedOrder_.pop_front();
    }
}

}  // namespace server
