#pragma once
// What a webhook receives for one accepted push: the body in the receiver's format, and the
// headers that let it check that the body came from this service and is fresh. The signature is
// HMAC-SHA256 under the webhook's own secret over "<timestamp>.<body>", so a receiver that checks
// it and refuses old timestamps cannot be fed a recorded delivery again. Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Result.h"

namespace server {

enum class WebhookFormat { Json, Discord };

std::string_view WebhookFormatName(WebhookFormat format);
std::optional<WebhookFormat> ParseWebhookFormat(std::string_view text);

// One push as the gateway accepted it.
struct PushMessage {
    std::string messageId;
    std::string topic;
    std::string title;
    std::string body;
};

// {"topic","title","body","message_id"} for Json; {"content": title and body} for Discord.
std::string WebhookBody(const PushMessage& message, WebhookFormat format);

// "X-Keyfinch-Timestamp" (Unix seconds) and "X-Keyfinch-Signature" ("sha256=" and the hex HMAC).
std::vector<std::pair<std::string, std::string>> WebhookSignatureHeaders(std::string_view secret,
                                                                         std::int64_t unixSeconds,
                                                                         std::string_view body);

// A new random secret, as hex text: shown once when the webhook is added.
std::string NewWebhookSecret();

// A webhook address must be https://, or http:// to a loopback host (for local receivers and
// tests); no user name or password in it. The error says what is wrong.
common::Status CheckWebhookUrl(std::string_view url);

}  // namespace server
