/*
 * Makes the parts of a webhook delivery and checks where it may go. Nothing is kept between calls,
 * so each result depends on the arguments alone, apart from the random secret. The signature
 * covers the exact bytes passed in as the body, so the string that was signed must be the one
 * posted; building or formatting it anew could break the match.
 */
#include "server/WebhookMessage.h"

#include <sodium.h>

#include <array>
#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

namespace server {
namespace {

std::string Hex(const unsigned char* bytes, std::size_t size) {
    // sodium_bin2hex also writes a terminating NUL, so the buffer has one extra character that is
    // dropped afterwards: 32 bytes need 65 characters and give 64.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

bool IsLoopbackHost(std::string_view host) {
    if (host == "localhost") {
        return true;
    }
    // The address parser takes IPv6 without the URL's brackets, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // With an error code the parser doesn't throw on a host name; a name other than "localhost" is
    // never looked up and counts as not loopback.
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(std::string(host), error);
    return !error && address.is_loopback();
}

}  // namespace

std::string_view WebhookFormatName(WebhookFormat format) {
    return format == WebhookFormat::Discord ? "discord" : "json";
}

std::optional<WebhookFormat> ParseWebhookFormat(std::string_view text) {
    if (text == "json") {
        return WebhookFormat::Json;
    }
    if (text == "discord") {
        return WebhookFormat::Discord;
    }
    return std::nullopt;
}

std::string WebhookBody(const PushMessage& message, WebhookFormat format) {
    nlohmann::ordered_json body;
    if (format == WebhookFormat::Discord) {
        // Chat webhooks show "content" as it stands; no mentions can be triggered from a push.
        body["content"] = message.title.empty() ? message.body : message.title + "\n" + message.body;
        body["allowed_mentions"] = nlohmann::ordered_json{{"parse", nlohmann::ordered_json::array()}};
    } else {
        body["topic"] = message.topic;
        body["title"] = message.title;
        body["body"] = message.body;
        body["message_id"] = message.messageId;
    }
    // Compact output. Invalid UTF-8 in a push is replaced with U+FFFD, where the default handler
    // would throw.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<std::pair<std::string, std::string>> WebhookSignatureHeaders(std::string_view secret,
                                                                         std::int64_t unixSeconds,
                                                                         std::string_view body) {
    const std::string timestamp = std::to_string(unixSeconds);
    crypto_auth_hmacsha256_state state;
    // The key is the secret's text as it stands, not the bytes its hex digits encode. Feeding the
    // parts in turn gives the same HMAC as hashing the joined string.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(timestamp.data()),
                                  timestamp.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>("."), 1);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
    crypto_auth_hmacsha256_final(&state, mac.data());
    return {{"X-Keyfinch-Timestamp", timestamp},
            {"X-Keyfinch-Signature", "sha256=" + Hex(mac.data(), mac.size())}};
}

std::string NewWebhookSecret() {
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return Hex(bytes.data(), bytes.size());
}

common::Status CheckWebhookUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return common::Error{"the webhook address must start with https://"};
    }
    const std::string_view scheme = url.substr(0, schemeEnd);
    const std::string_view rest = url.substr(schemeEnd + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) {
        return common::Error{"the webhook address must not hold a user name or password"};
    }
    std::string_view host = authority;
    if (host.starts_with('[')) {
        // Without a closing bracket, find gives npos and adding 1 wraps to 0, so the host comes
        // out empty and is refused below.
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty() || host == "[]") {
        return common::Error{"the webhook address has no host"};
    }
    for (const char c : url) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed, which
        // would refuse them as control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return common::Error{"the webhook address must not contain spaces or control characters"};
        }
    }
    if (scheme == "https") {
        return common::Status::Ok();
    }
    if (scheme == "http" && IsLoopbackHost(host)) {
        return common::Status::Ok();
    }
    return common::Error{"the webhook address must be https:// (plain http:// only to a loopback address)"};
}

}  // namespace server
