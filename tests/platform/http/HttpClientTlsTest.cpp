// The client over TLS against the real keyfinch-server serving a certificate made for the test:
// the peer and its host name are verified, and an installation can name its own authority.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/http/HttpClient.h"
#include "support/ServerProcess.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A self-signed certificate for the address 127.0.0.1 only, written as PEM files.
void WriteCertificate(const std::filesystem::path& certFile, const std::filesystem::path& keyFile) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(key, nullptr);
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    ASSERT_NE(altName, nullptr);
    X509_add_ext(cert, altName, -1);
    X509_EXTENSION_free(altName);
    ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
    FILE* out = std::fopen(certFile.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(keyFile.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
}

bool PollUntilDone(HttpClient& client, const HttpTransfer& transfer) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!transfer.Done() && std::chrono::steady_clock::now() < giveUp) {
        client.Poll();
        std::this_thread::sleep_for(1ms);
    }
    return transfer.Done();
}

class HttpClientTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteCertificate(certFile, keyFile);
        kftest::ServerOptions options;
        options.extraServeArgs = {"--tls-cert", certFile.string(), "--tls-key", keyFile.string()};
        server = std::make_unique<kftest::ServerProcess>(options);
        const kf::Status started = server->Start();
        ASSERT_TRUE(started.ok()) << started.error() << "\n" << server->Log();
    }

    HttpTransfer Send(HttpClient& client, const std::string& host) {
        // Ending no session needs no account, and the service answers it with 200.
        HttpTransfer transfer = client.Start(HttpRequest{
            "DELETE", "https://" + host + ":" + std::to_string(server->Port()) + "/sessions/-1", {}, {}});
        EXPECT_TRUE(PollUntilDone(client, transfer));
        return transfer;
    }

    kftest::TempFolder keys{"keyfinch-tls"};
    std::filesystem::path certFile = keys.Path() / "cert.pem";
    std::filesystem::path keyFile = keys.Path() / "key.pem";
    std::unique_ptr<kftest::ServerProcess> server;
};

TEST_F(HttpClientTlsTest, PeerThatNoTrustedAuthorityVouchesForIsRefused) {
    HttpClient client;
    const HttpTransfer transfer = Send(client, "127.0.0.1");
    EXPECT_TRUE(transfer.NetworkError());
    EXPECT_TRUE(transfer.ReplyText().empty());
    EXPECT_NE(transfer.ErrorText().find("certificate"), std::string::npos) << transfer.ErrorText();
}

TEST_F(HttpClientTlsTest, NamedAuthorityIsTrusted) {
    HttpSettings settings;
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
    EXPECT_NE(transfer.ErrorText().find("host name"), std::string::npos) << transfer.ErrorText();
}

}  // namespace
}  // namespace platform
