// What a webhook receiver sees: bodies in both formats, a signature it can check with any HMAC
// implementation (OpenSSL's here), and the addresses a webhook may be given.
#include "server/WebhookMessage.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace {

const server::PushMessage kMessage{"m-17", "bl3", "New Code!", "3 Golden Keys for Borderlands 3 <@everyone>"};

TEST(WebhookMessageTest, BodiesInBothFormats) {
    const auto json = nlohmann::json::parse(server::WebhookBody(kMessage, server::WebhookFormat::Json));
    EXPECT_EQ(
        json,
        (nlohmann::json{
            {"topic", "bl3"}, {"title", "New Code!"}, {"body", kMessage.body}, {"message_id", "m-17"}}));
    const auto chat = nlohmann::json::parse(server::WebhookBody(kMessage, server::WebhookFormat::Discord));
    EXPECT_EQ(chat["content"], "New Code!\n" + kMessage.body);
    EXPECT_EQ(chat["allowed_mentions"]["parse"], nlohmann::json::array()) << "a push must not ping everyone";
}

TEST(WebhookMessageTest, SignatureIsHmacSha256OfTimestampAndBody) {
    ASSERT_GE(sodium_init(), 0);
    const std::string secret = server::NewWebhookSecret();
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_NE(secret, server::NewWebhookSecret());

    const std::string body = server::WebhookBody(kMessage, server::WebhookFormat::Json);
    const auto headers = server::WebhookSignatureHeaders(secret, 1'700'000'000, body);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"X-Keyfinch-Timestamp", "1700000000"}));

    const std::string signed_text = "1700000000." + body;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(), mac, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += fmt::format("{:02x}", mac[i]);
    }
    EXPECT_EQ(headers[1].first, "X-Keyfinch-Signature");
    EXPECT_EQ(headers[1].second, "sha256=" + hex);

    // Another timestamp or another body gives another signature.
    EXPECT_NE(server::WebhookSignatureHeaders(secret, 1'700'000'001, body)[1].second, headers[1].second);
    EXPECT_NE(server::WebhookSignatureHeaders(secret, 1'700'000'000, body + " ")[1].second,
              headers[1].second);
}

TEST(WebhookMessageTest, OnlyHttpsOrLoopbackAddresses) {
    struct Row {
        const char* url;
        bool accepted;
    };
    const std::vector<Row> rows{
        {"https://hooks.example.org/keyfinch", true},
        {"https://hooks.example.org:8443/a?b=c", true},
        {"http://127.0.0.1:9000/hook", true},
        {"http://127.3.4.5/hook", true},
        {"http://localhost:9000/", true},
        {"http://[::1]:9000/hook", true},
        {"http://hooks.example.org/keyfinch", false},
        {"http://10.0.0.1/hook", false},
        {"http://127.0.0.1.example.org/hook", false},
        {"https://user:secret@hooks.example.org/", false},
        {"http://user@127.0.0.1/", false},
        {"ftp://hooks.example.org/", false},
        {"hooks.example.org/keyfinch", false},
        {"https:///path", false},
        {"https://hooks.example.org/a b", false},
        {"https://hooks.example.org/\r\nX: y", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(server::CheckWebhookUrl(row.url).ok(), row.accepted) << row.url;
    }
}

}  // namespace
