// The nginx front end as shipped (server/deploy/nginx-keyfinch.conf), run by a real nginx in front
// of the real keyfinch-server: only its addresses and certificate paths are changed for loopback.
// The app's requests go through it over TLS; plain HTTP is sent to HTTPS.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <thread>

#include "support/ChildProcess.h"
#include "support/ServerProcess.h"
#include "support/TestCertificate.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port that was free a moment ago (nginx needs a number in its configuration).
std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

fs::path NginxBinary() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

struct Reply {
    long status = 0;
    std::string body;
    std::string headers;
};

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
        headers = curl_slist_append(headers, ("Authorization: " + token).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.body = curl_easy_strerror(result);
    }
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

class NginxFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        nginx_ = NginxBinary();
        if (nginx_.empty()) {
            GTEST_SKIP() << "nginx is not installed (scripts/setup.sh test installs it)";
        }
        ASSERT_TRUE(server_.Start().ok()) << server_.Log();
        ASSERT_TRUE(kftest::WriteSelfSignedCertificate(Cert(), Key()).ok());
        httpPort_ = FreePort();
        httpsPort_ = FreePort();
        ASSERT_TRUE(httpPort_ != 0 && httpsPort_ != 0 && httpPort_ != httpsPort_);
        WriteConfiguration();
        kftest::ChildOptions options;
        options.outputFile = folder_.Path() / "nginx.out";
        auto pid = kftest::SpawnChild(
            {nginx_.string(), "-p", folder_.Path().string(), "-e", "error.log", "-c", "nginx.conf"}, options);
        ASSERT_TRUE(pid.ok()) << pid.error();
        pid_ = pid.value();
        // Ready once it answers on its HTTP port.
        for (int i = 0; i < 200 && Fetch(HttpUrl("/"), Cert()).status == 0; ++i) {
            ASSERT_FALSE(kftest::PollChild(pid_)) << kftest::ReadWholeFile(folder_.Path() / "nginx.out")
                                                  << kftest::ReadWholeFile(folder_.Path() / "error.log");
            std::this_thread::sleep_for(25ms);
        }
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!kftest::WaitForChild(pid_, 10s)) {
                ::kill(pid_, SIGKILL);
                kftest::WaitForChild(pid_, 10s);
            }
        }
    }

    // The shipped file with loopback addresses, the test certificate and this run's ports, inside
    // a main configuration that keeps nginx in the foreground and its files in the test's folder.
    void WriteConfiguration() {
        std::string site = kftest::ReadWholeFile(KEYFINCH_SOURCE_DIR "/server/deploy/nginx-keyfinch.conf");
        const std::pair<std::string, std::string> changes[] = {
            {"server 127.0.0.1:8080;", "server 127.0.0.1:" + std::to_string(server_.Port()) + ";"},
            {"listen 80;", "listen 127.0.0.1:" + std::to_string(httpPort_) + ";"},
            {"listen [::]:80;", ""},
            {"listen 443 ssl http2;", "listen 127.0.0.1:" + std::to_string(httpsPort_) + " ssl http2;"},
            {"listen [::]:443 ssl http2;", ""},
            {"/etc/letsencrypt/live/codes.example.org/fullchain.pem", Cert().string()},
            {"/etc/letsencrypt/live/codes.example.org/privkey.pem", Key().string()},
        };
        for (const auto& [from, to] : changes) {
            const auto at = site.find(from);
            ASSERT_NE(at, std::string::npos) << "the example no longer holds " << from;
            site.replace(at, from.size(), to);
        }
        std::ofstream(folder_.Path() / "site.conf") << site;
        const std::string dir = folder_.Path().string();
        std::ofstream(folder_.Path() / "nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << dir << "/nginx.pid;\nerror_log " << dir
            << "/error.log;\nevents {}\nhttp {\n  access_log off;\n  client_body_temp_path " << dir
            << "/body;\n  proxy_temp_path " << dir << "/proxy;\n  fastcgi_temp_path " << dir
            << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n  scgi_temp_path " << dir
            << "/scgi;\n  include " << dir << "/site.conf;\n}\n";
    }

    fs::path Cert() const { return folder_.Path() / "cert.pem"; }
    fs::path Key() const { return folder_.Path() / "key.pem"; }
    std::string HttpUrl(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
    }
    std::string HttpsUrl(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
    }

    kftest::ServerProcess server_{BehindNginx()};
    kftest::TempFolder folder_{"keyfinch-nginx"};
    fs::path nginx_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t httpsPort_ = 0;
    pid_t pid_ = -1;
};

TEST_F(NginxFrontEndTest, TheAppsRequestsPassThroughOverTls) {
    const Reply session =
        Fetch(HttpsUrl("/sessions"), Cert(), "POST", R"({"username":"reader","password":"reader-password"})");
    ASSERT_EQ(session.status, 201) << session.body << kftest::ReadWholeFile(folder_.Path() / "error.log");
    const auto data = nlohmann::json::parse(session.body)["data"];
    const std::string token = data["access_token"];

    const Reply codes = Fetch(HttpsUrl("/codes"), Cert(), "GET", {}, token);
    EXPECT_EQ(codes.status, 200) << codes.body;
    EXPECT_FALSE(nlohmann::json::parse(codes.body)["data"]["shiftCodes"].empty());
    EXPECT_TRUE(std::regex_search(codes.headers, std::regex("\\n[Ee][Tt]ag: ")));

    const Reply stranger = Fetch(HttpsUrl("/codes"), Cert());
    EXPECT_EQ(stranger.status, 401) << "the service's refusals reach the client unchanged";
    const Reply tooLarge = Fetch(HttpsUrl("/sessions"), Cert(), "POST", std::string(100 * 1024, 'x'));
    EXPECT_EQ(tooLarge.status, 413) << "nginx stops bodies over its limit";
}

TEST_F(NginxFrontEndTest, PlainHttpIsSentToHttps) {
    const Reply reply = Fetch(HttpUrl("/codes"), Cert());
    EXPECT_EQ(reply.status, 301);
    EXPECT_NE(reply.headers.find("Location: https://"), std::string::npos) << reply.headers;
}

}  // namespace
