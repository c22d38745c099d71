// The web page's files and the event stream, from the real keyfinch-server over HTTP: each file
// with its type, validators, cache lifetime and security headers; the stream's first event, one
// event per change, its heartbeat, its cap, and a shutdown that does not wait for open streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "server/WebFiles.h"
#include "support/ChildProcess.h"
#include "support/Gunzip.h"
#include "support/HttpTestClient.h"
#include "support/RawConnection.h"
#include "support/ServerProcess.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kStreamRequest =
    "GET /events HTTP/1.1\r\nHost: test\r\nAccept: text/event-stream\r\n\r\n";

kftest::HttpResult Get(kftest::HttpTestClient& client, const std::string& path,
                       const kftest::HeaderList& headers = {}) {
    auto reply = client.Send("GET", path, {}, headers);
    EXPECT_TRUE(reply.ok()) << path << ": " << reply.error();
    return reply.ok() ? reply.value() : kftest::HttpResult{};
}

// The "data:" values of the events in `text`, in order.
std::vector<std::string> Versions(const std::string& text) {
    std::vector<std::string> versions;
    const std::regex data("(^|\n)data: ([^\n]*)\n\n");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), data); it != std::sregex_iterator(); ++it) {
        versions.push_back((*it)[2]);
    }
    return versions;
}

class WebPageTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer({}); }

    void StartServer(std::vector<std::string> args) {
        kftest::ServerOptions options;
        options.extraServeArgs = std::move(args);
        server_ = std::make_unique<kftest::ServerProcess>(options);
        ASSERT_TRUE(server_->Start().ok()) << server_->Log();
        client_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", server_->Port());
    }

    std::string AdminToken() {
        auto reply = client_->Send("POST", "/sessions",
                                   json{{"username", "admin"}, {"password", "admin-password"}}.dump());
        EXPECT_TRUE(reply.ok() && reply.value().status == 201);
        return reply.ok() ? reply.value().Json()["data"].value("access_token", "") : "";
    }

    void AddCode(const std::string& token, const std::string& code) {
        const json body{{"code", code},
                        {"reward", "3 Golden Keys"},
                        {"platform", "Universal"},
                        {"game", "Borderlands 3"},
                        {"discovery", "now"},
                        {"expiry", "never"}};
        auto reply = client_->SendAuthorized("POST", "/codes", token, body.dump());
        ASSERT_TRUE(reply.ok()) << reply.error();
        ASSERT_EQ(reply.value().status, 201) << reply.value().body;
    }

    std::unique_ptr<kftest::ServerProcess> server_;
    std::unique_ptr<kftest::HttpTestClient> client_;
};

TEST_F(WebPageTest, EveryFileComesWithItsTypeLifetimeAndSecurityHeaders) {
    const auto page = Get(*client_, "/");
    ASSERT_EQ(page.status, 200) << page.body;
    std::smatch script;
    ASSERT_TRUE(std::regex_search(page.body, script, std::regex("src=\"(/app\\.[0-9a-f]{8}\\.js)\"")))
        << "the page names its script by a hashed name: " << page.body;
    std::smatch style;
    ASSERT_TRUE(std::regex_search(page.body, style, std::regex("href=\"(/app\\.[0-9a-f]{8}\\.css)\"")));
    const std::string scriptPath = script[1];
    const std::string stylePath = style[1];

    struct Row {
        std::string path;
        std::string type;
        std::string cache;
    };
    const std::vector<Row> rows{
        {"/", "text/html; charset=utf-8", "no-cache"},
        {"/index.html", "text/html; charset=utf-8", "no-cache"},
        {"/sw.js", "text/javascript; charset=utf-8", "no-cache"},
        {"/manifest.webmanifest", "application/manifest+json", "no-cache"},
        {scriptPath, "text/javascript; charset=utf-8", "public, max-age=31536000, immutable"},
        {stylePath, "text/css; charset=utf-8", "public, max-age=31536000, immutable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const auto plain = Get(*client_, row.path);
        EXPECT_EQ(plain.status, 200);
        EXPECT_EQ(plain.Header("content-type"), row.type);
        EXPECT_EQ(plain.Header("cache-control"), row.cache);
        EXPECT_EQ(plain.Header("x-content-type-options"), "nosniff");
        EXPECT_EQ(plain.Header("referrer-policy"), "no-referrer");
        const std::string policy = plain.Header("content-security-policy");
        EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;

        const std::string etag = plain.Header("etag");
        ASSERT_FALSE(etag.empty());
        EXPECT_EQ(Get(*client_, row.path, {{"If-None-Match", etag}}).status, 304);

        const auto zipped = Get(*client_, row.path, {{"Accept-Encoding", "gzip"}});
        EXPECT_EQ(zipped.Header("content-encoding"), "gzip");
        EXPECT_NE(zipped.Header("etag"), etag) << "each coding has its own validator";
        EXPECT_EQ(kftest::Gunzip(zipped.body), plain.body);
    }
    // The service worker keeps the page's files under the names the page uses.
    const auto worker = Get(*client_, "/sw.js");
    EXPECT_NE(worker.body.find("\"" + scriptPath + "\""), std::string::npos) << worker.body;
    EXPECT_EQ(worker.body.find("\"/app.js\""), std::string::npos) << worker.body;

    // The manifest's icons, at the sizes browsers ask for, exist under the names it gives.
    const auto manifest = json::parse(Get(*client_, "/manifest.webmanifest").body);
    std::vector<std::string> sizes;
    for (const auto& icon : manifest["icons"]) {
        sizes.push_back(icon["sizes"]);
        const auto image = Get(*client_, icon["src"]);
        EXPECT_EQ(image.status, 200) << icon.dump();
        EXPECT_EQ(image.Header("content-type"), icon["type"]);
    }
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), "192x192"), sizes.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), "512x512"), sizes.end());

    for (const std::string missing : {"/app.js", "/nothing.html", "/../CMakeLists.txt", "/web/index.html"}) {
        EXPECT_EQ(Get(*client_, missing).status, 404) << missing;
    }
}

TEST_F(WebPageTest, AStreamHearsOneEventPerChangeOfTheList) {
    kftest::RawConnection stream(server_->Port());
    stream.Write(kStreamRequest);
    const std::string head = stream.ReadUntil("\n\n", 10s);
    ASSERT_NE(head.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << head;
    ASSERT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos) << head;
    const auto first = Versions(head);
    ASSERT_EQ(first.size(), 1u) << head;

    const std::string token = AdminToken();
    AddCode(token, "EVENT-AAAAA-BBBBB-CCCCC-DDDDD");
    const std::string next = stream.ReadUntil("\n\n", 10s);
    const auto second = Versions(next);
    ASSERT_EQ(second.size(), 1u) << "one change, one event: " << next;
    EXPECT_NE(second[0], first[0]);

    // A second stream starts at the version the first one heard last.
    kftest::RawConnection later(server_->Port());
    later.Write(kStreamRequest);
    EXPECT_EQ(Versions(later.ReadUntil("\n\n", 10s)), second);

    // Only GET opens a stream.
    EXPECT_EQ(client_->Send("POST", "/events").value().status, 405);
}

TEST_F(WebPageTest, StreamsBeyondTheCapAreTurnedAwayUntilOneCloses) {
    StartServer({"--max-event-streams", "2", "--event-heartbeat", "1"});
    std::vector<std::unique_ptr<kftest::RawConnection>> open;
    for (int i = 0; i < 2; ++i) {
        open.push_back(std::make_unique<kftest::RawConnection>(server_->Port()));
        open.back()->Write(kStreamRequest);
        ASSERT_EQ(Versions(open.back()->ReadUntil("\n\n", 10s)).size(), 1u);
    }
    const auto refused = Get(*client_, "/events");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.Header("retry-after"), "1");

    // A quiet stream still hears the heartbeat.
    EXPECT_NE(open.front()->ReadUntil(":\n\n", 10s).find(":\n\n"), std::string::npos);

    open.pop_back();  // the client goes: its slot is free again
    bool reopened = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!reopened && std::chrono::steady_clock::now() < deadline) {
        kftest::RawConnection again(server_->Port());
        again.Write(kStreamRequest);
        reopened = again.ReadUntil("\r\n\r\n", 10s).find("200 OK") != std::string::npos;
    }
    EXPECT_TRUE(reopened) << "the closed stream's slot was never freed";

    // Open streams end with a clean shutdown (one cut off at the grace period would fail it).
    EXPECT_TRUE(server_->Stop().ok()) << server_->Log();
    EXPECT_TRUE(server_->WaitForLog("stopped\n", 1s)) << server_->Log();
}

TEST_F(WebPageTest, NoWebLeavesThePageAndTheStreamOut) {
    StartServer({"--no-web"});
    EXPECT_EQ(Get(*client_, "/").status, 404);
    EXPECT_EQ(Get(*client_, "/events").status, 404);
    EXPECT_EQ(Get(*client_, "/healthz").status, 200);
}

TEST(WebFilesTest, TheFolderIsFoundLikeTheAppsAssetsAndMustHoldThePage) {
    kftest::TempFolder scratch("web-files");
    const auto prefix = scratch.Path() / "usr";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share/keyfinch-server/web");
    std::filesystem::create_directories(scratch.Path() / "bare/bin");
    std::ofstream(prefix / "share/keyfinch-server/web/index.html")
        << "<!doctype html><script src=\"/a.js\"></script>";
    std::ofstream(prefix / "share/keyfinch-server/web/a.js") << "1;";
    std::ofstream(prefix / "share/keyfinch-server/web/notes.md") << "not served";
    const std::filesystem::path relative = "../share/keyfinch-server/web";
    const std::filesystem::path source = "/source/server/web";
    struct Row {
        const char* what;
        std::filesystem::path chosen;
        std::filesystem::path executableDir;
        std::filesystem::path found;
    };
    const std::vector<Row> rows{
        {"a chosen folder wins", "/chosen", prefix / "bin", "/chosen"},
        {"the installed folder beside the program", "", prefix / "bin", prefix / "share/keyfinch-server/web"},
        {"no installed page: the source tree", "", scratch.Path() / "bare/bin", source},
        {"no program folder: the source tree", "", "", source},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(server::FindWebDir(row.chosen, row.executableDir, relative, source), row.found) << row.what;
    }

    auto web = server::WebFiles::Load(prefix / "share/keyfinch-server/web");
    ASSERT_TRUE(web.ok()) << web.error();
    const std::string script = web.value().PathOf("a.js");
    EXPECT_TRUE(std::regex_match(script, std::regex("/a\\.[0-9a-f]{8}\\.js"))) << script;
    EXPECT_EQ(web.value().PathOf("notes.md"), "") << "only files of known types are served";
    server::ApiRequest request;
    request.method = "GET";
    request.target = "/?from=home";
    const auto page = web.value().Reply(request);
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->Body().find("src=\"" + script + "\""), std::string::npos) << page->Body();

    EXPECT_FALSE(server::WebFiles::Load(scratch.Path() / "bare").ok()) << "a folder without index.html";
}

}  // namespace
