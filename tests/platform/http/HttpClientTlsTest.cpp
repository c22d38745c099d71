// The client over TLS against the real keyfinch-server serving a certificate made for the test:
// the peer and its host name are verified, and an installation can name its own authority.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/http/HttpClient.h"
#include "support/ServerProcess.h"
#include "support/TestCertificate.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The loop is bounded so that a transfer which never finishes fails the test instead of hanging
// it.
bool PollUntilDone(HttpClient& client, const HttpTransfer& transfer) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!transfer.Done() && std::chrono::steady_clock::now() < giveUp) {
        client.Poll();
        std::this_thread::sleep_for(1ms);
    }
    return transfer.Done();
}

// Each test gets a fresh certificate and its own server process, as SetUp runs before every one. A
// failed ASSERT there makes GoogleTest skip the test body, so the tests can rely on a running
// server.
class HttpClientTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const common::Status written = kftest::WriteSelfSignedCertificate(certFile, keyFile);
        ASSERT_TRUE(written.ok()) << written.error();
        kftest::ServerOptions options;
        options.extraServeArgs = {"--tls-cert", certFile.string(), "--tls-key", keyFile.string()};
        server = std::make_unique<kftest::ServerProcess>(options);
        const common::Status started = server->Start();
        ASSERT_TRUE(started.ok()) << started.error() << "\n" << server->Log();
    }

    // Only the host varies between callers; it is the name the certificate is checked against.
    HttpTransfer Send(HttpClient& client, const std::string& host) {
        // Ending no session needs no account, and the service answers it with 200.
        HttpTransfer transfer = client.Start(HttpRequest{
            "DELETE", "https://" + host + ":" + std::to_string(server->Port()) + "/sessions/-1", {}, {}});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(PollUntilDone(client, transfer));
        return transfer;
    }

    // The order matters: the two paths below are built from this folder, so it must come first.
    // The server is declared last and so destroyed first, before the folder holding its
    // certificate.
    kftest::TempFolder keys{"keyfinch-tls"};
    std::filesystem::path certFile = keys.Path() / "cert.pem";
    std::filesystem::path keyFile = keys.Path() / "key.pem";
    std::unique_ptr<kftest::ServerProcess> server;
};

TEST_F(HttpClientTlsTest, PeerThatNoTrustedAuthorityVouchesForIsRefused) {
    // With default settings no authority is named that could vouch for the self-signed
    // certificate.
    HttpClient client;
    const HttpTransfer transfer = Send(client, "127.0.0.1");
    EXPECT_TRUE(transfer.NetworkError());
    EXPECT_TRUE(transfer.ReplyText().empty());
    EXPECT_NE(transfer.ErrorText().find("certificate"), std::string::npos) << transfer.ErrorText();
}

TEST_F(HttpClientTlsTest, NamedAuthorityIsTrusted) {
    HttpSettings settings;
    // A self-signed certificate is its own issuer, so the file can serve as the authority too.
    settings.caFile = certFile.string();
    HttpClient client(settings);
    const HttpTransfer transfer = Send(client, "127.0.0.1");
    ASSERT_FALSE(transfer.NetworkError()) << transfer.ErrorText();
    EXPECT_EQ(transfer.StatusCode(), 200);
    EXPECT_NE(transfer.ReplyText().find("\"success\":true"), std::string::npos) << transfer.ReplyText();
}

TEST_F(HttpClientTlsTest, CertificateForAnotherHostIsRefused) {
    HttpSettings settings;
    settings.caFile = certFile.string();
    HttpClient client(settings);
    // Same server and a trusted certificate, but it names 127.0.0.1, not localhost.
    const HttpTransfer transfer = Send(client, "localhost");
    EXPECT_TRUE(transfer.NetworkError());
    // The error must speak of the host name, which tells this refusal from one over an unknown
    // authority.
    EXPECT_NE(transfer.ErrorText().find("host name"), std::string::npos) << transfer.ErrorText();
}

}  // namespace
}  // namespace platform
