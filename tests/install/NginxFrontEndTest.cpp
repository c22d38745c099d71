// The nginx front end as shipped (server/deploy/nginx-keyfinch.conf), run by a real nginx in front
// of the real keyfinch-server: only its addresses and certificate paths are changed for loopback.
// The app's requests go through it over TLS; plain HTTP is sent to HTTPS.
#include <curl/curl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

#include "support/ChildProcess.h"
#include "support/MosquittoBroker.h"
#include "support/NginxProcess.h"
#include "support/ServerProcess.h"
#include "support/TestCertificate.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What Fetch brings back. A status of 0 means that the transfer itself failed, and body then holds
// libcurl's error text instead of a response.
struct Reply {
    long status = 0;
    std::string body;
    std::string headers;
};

// libcurl's callback for both the body and the headers; `target` is the string to extend. It may
// be called many times for one response, and returning anything but the byte count would make
// libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One request with libcurl, trusting only the test certificate.
Reply Fetch(const std::string& url, const fs::path& ca, const std::string& method = "GET",
            const std::string& body = {}, const std::string& token = {}) {
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!token.empty()) {
        // curl_slist_append copies the text, so the temporary string may go away after this
        // statement.
        headers = curl_slist_append(headers, ("Authorization: " + token).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Replaces the default CA file, so the connection works only if nginx presents the certificate
    // made for this run.
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!body.empty()) {
        // libcurl keeps the pointer and does not copy the body, so `body` has to live until
        // curl_easy_perform returns. It does, as a parameter of this function.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // Redirects are not followed, since that option is left off, so a 301 comes back as the reply
    // itself.
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.body = curl_easy_strerror(result);
    }
    // The list is used during the transfer and may be freed only after it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// The service as the systemd unit runs it behind nginx on the same machine.
kftest::ServerOptions BehindNginx() {
    kftest::ServerOptions options;
    options.extraServeArgs = {"--trusted-proxy", "127.0.0.1"};
    return options;
}

// Starts the real service and nginx afresh for each test. The order in SetUp matters: the
// configuration needs the service's port, both nginx ports and the certificate files, so nginx
// comes last.
class NginxFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kftest::NginxProcess::Installed()) {
            GTEST_SKIP() << "nginx is not installed (scripts/setup.sh test installs it)";
        }
        ASSERT_TRUE(server_.Start().ok()) << server_.Log();
        ASSERT_TRUE(kftest::WriteSelfSignedCertificate(Cert(), Key()).ok());
        httpPort_ = kftest::FreeLoopbackPort();
        httpsPort_ = kftest::FreeLoopbackPort();
        // The two ports are picked by separate calls, so the same one could come back twice; nginx
        // needs one for each listener.
        ASSERT_TRUE(httpPort_ != 0 && httpsPort_ != 0 && httpPort_ != httpsPort_);
        ASSERT_TRUE(nginx_.Start(SiteConfiguration(), httpsPort_).ok()) << nginx_.ErrorLog();
    }

    // The shipped file with loopback addresses, the test certificate and this run's ports.
    std::string SiteConfiguration() {
        std::string site = kftest::ReadWholeFile(KEYFINCH_SOURCE_DIR "/server/deploy/nginx-keyfinch.conf");
        const auto changed = kftest::ReplaceEach(
            site,
            {
                {"server 127.0.0.1:8080;", "server 127.0.0.1:" + std::to_string(server_.Port()) + ";"},
                {"listen 80;", "listen 127.0.0.1:" + std::to_string(httpPort_) + ";"},
                {"listen [::]:80;", ""},
                {"listen 443 ssl http2;", "listen 127.0.0.1:" + std::to_string(httpsPort_) + " ssl http2;"},
                {"listen [::]:443 ssl http2;", ""},
                {"/etc/letsencrypt/live/codes.example.org/fullchain.pem", Cert().string()},
                {"/etc/letsencrypt/live/codes.example.org/privkey.pem", Key().string()},
            });
        EXPECT_TRUE(changed.ok()) << changed.error();
        return site;
    }

    fs::path Cert() const { return folder_.Path() / "cert.pem"; }
    fs::path Key() const { return folder_.Path() / "key.pem"; }
    std::string HttpUrl(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
    }
    std::string HttpsUrl(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
    }

    // Members are destroyed in reverse order: nginx_ goes first, then the folder with its
    // certificate and key, then the service behind it.
    kftest::ServerProcess server_{BehindNginx()};
    kftest::TempFolder folder_{"keyfinch-nginx-test"};
    kftest::NginxProcess nginx_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t httpsPort_ = 0;
};

TEST_F(NginxFrontEndTest, TheAppsRequestsPassThroughOverTls) {
    const Reply session =
        Fetch(HttpsUrl("/sessions"), Cert(), "POST", R"({"username":"reader","password":"reader-password"})");
    ASSERT_EQ(session.status, 201) << session.body << nginx_.ErrorLog();
    const auto data = nlohmann::json::parse(session.body)["data"];
    // The token from the login is sent back as the whole Authorization value, with no scheme word
    // in front.
    const std::string token = data["access_token"];

    const Reply codes = Fetch(HttpsUrl("/codes"), Cert(), "GET", {}, token);
    EXPECT_EQ(codes.status, 200) << codes.body;
    EXPECT_FALSE(nlohmann::json::parse(codes.body)["data"]["shiftCodes"].empty());
    // Header names have no fixed case, and HTTP/2 sends them in lower case, so `etag: ` and `ETag:
    // ` both match. The leading newline ties the match to the start of a header line.
    EXPECT_TRUE(std::regex_search(codes.headers, std::regex("\\n[Ee][Tt]ag: ")));

    const Reply stranger = Fetch(HttpsUrl("/codes"), Cert());
    EXPECT_EQ(stranger.status, 401) << "the service's refusals reach the client unchanged";
    // 100 * 1024 is 102400 bytes of `x`, which is not even JSON: the 413 depends on the size and
    // not on the content.
    const Reply tooLarge = Fetch(HttpsUrl("/sessions"), Cert(), "POST", std::string(100 * 1024, 'x'));
    EXPECT_EQ(tooLarge.status, 413) << "nginx stops bodies over its limit";
}

TEST_F(NginxFrontEndTest, PlainHttpIsSentToHttps) {
    const Reply reply = Fetch(HttpUrl("/codes"), Cert());
    EXPECT_EQ(reply.status, 301);
    EXPECT_NE(reply.headers.find("Location: https://"), std::string::npos) << reply.headers;
}

}  // namespace
