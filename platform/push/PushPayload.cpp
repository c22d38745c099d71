/*
 * Turns a payload into a PushMessage: parses it with a depth limit, then picks out the text
 * members through Text, so that a missing or wrongly typed one becomes an empty string and not an
 * exception.
 */
#include "platform/push/PushPayload.h"

#include <nlohmann/json.hpp>

#include <string>

#include "common/BoundedJson.h"

namespace platform {
namespace {

// The payload object holds one object, "notification"; anything deeper is no push message.
constexpr int kMaxPayloadDepth = 4;

std::string Text(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<PushMessage> DecodePushPayload(std::string_view topic, std::string_view payload) {
    const auto parsed = common::ParseBoundedJson<nlohmann::json>(payload, kMaxPayloadDepth);
    if (!parsed.ok() || !parsed.value().is_object()) {
        return std::nullopt;
    }
    const nlohmann::json& object = parsed.value();
    PushMessage message;
    message.messageId = Text(object, "message_id");
    message.from = Text(object, "from");
    // An empty or non-text "from" counts as absent: on topic "news" it becomes "/topics/news".
    if (message.from.empty()) {
        message.from = "/topics/" + std::string(topic);
    }
    // Without a notification object the message is still returned, with title and body empty.
    if (const auto notification = object.find("notification");
        notification != object.end() && notification->is_object()) {
        message.title = Text(*notification, "title");
        message.body = Text(*notification, "body");
    }
    return message;
}

}  // namespace platform
