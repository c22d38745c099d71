// Two keyfinch-server instances on one PostgreSQL database, with a real nginx in front that
// balances between them as the shipped cluster example does: a code change made through either
// instance reaches the other within a second, the list carries the same ETag wherever it is read,
// and a session opened on one instance is refreshed and ended on the other, whose old tokens are
// then refused everywhere within a second.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/HttpTestClient.h"
#include "support/MosquittoBroker.h"
#include "support/NginxProcess.h"
#include "support/PostgresCluster.h"
#include "support/ServerProcess.h"
#include "support/TestCertificate.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// How soon a change must be visible through every instance.
constexpr auto kSpreadDeadline = 1s;
constexpr const char* kCodeText = "KFSCL-0UT00-00000-00000-00001";

const std::string kNewCode =
    json{{"code", kCodeText},       {"reward", "3 Golden Keys"},          {"platform", "Universal"},
         {"game", "Borderlands 3"}, {"discovery", "24/12/2026 10:00:00"}, {"expiry", "never"}}
        .dump();

// An instance behind the load balancer on this machine. Only the first prepares the database.
kftest::ServerOptions Instance(const std::string& database, bool first) {
    kftest::ServerOptions options;
    options.database = database;
    if (!first) {
        options.accounts.clear();
        options.codesFile.clear();
    }
    options.extraServeArgs = {"--trusted-proxy", "127.0.0.1"};
    return options;
}

// The code with `text` in a GET /codes reply, or null.
json FindCode(const kftest::HttpResult& reply, const std::string& text) {
    const json body = reply.Json();
    if (body.is_discarded() || !body.contains("data")) {
        return nullptr;
    }
    for (const auto& code : body["data"]["shiftCodes"]) {
        if (code.value("code", "") == text) {
            return code;
        }
    }
    return nullptr;
}

int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

class ScaleOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& cluster = kftest::PostgresCluster::Shared();
        if (!cluster.Installed()) {
            GTEST_SKIP() << cluster.Problem();
        }
        if (!kftest::NginxProcess::Installed()) {
            GTEST_SKIP() << "nginx is not installed (scripts/setup.sh test installs it)";
        }
        auto database = cluster.CreateDatabase();
        ASSERT_TRUE(database.ok()) << database.error();
        first_ = std::make_unique<kftest::ServerProcess>(Instance(database.value(), true));
        second_ = std::make_unique<kftest::ServerProcess>(Instance(database.value(), false));
        ASSERT_TRUE(first_->Start().ok()) << first_->Log();
        ASSERT_TRUE(second_->Start().ok()) << second_->Log();

        balancerPort_ = kftest::FreeLoopbackPort();
        ASSERT_TRUE(
            kftest::WriteSelfSignedCertificate(nginx_.Folder() / "cert.pem", nginx_.Folder() / "key.pem")
                .ok());
        ASSERT_TRUE(nginx_.Start(SiteConfiguration(), balancerPort_).ok()) << nginx_.ErrorLog();

        a_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", first_->Port());
        b_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", second_->Port());
        balancer_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", balancerPort_);
        admin_ = SignIn(*a_, "admin", "admin-password").value("access_token", "");
        ASSERT_FALSE(admin_.empty());
        reader_ = SignIn(*b_, "reader", "reader-password").value("access_token", "");
        ASSERT_FALSE(reader_.empty());
    }

    // The shipped cluster example with this run's two instances as its upstream. The test's client
    // speaks plain HTTP to the balancer; TLS through nginx is the front-end test's part.
    std::string SiteConfiguration() {
        std::string site =
            kftest::ReadWholeFile(KEYFINCH_SOURCE_DIR "/server/deploy/nginx-keyfinch-cluster.conf");
        const auto changed = kftest::ReplaceEach(
            site, {
                      {"server 10.0.0.11:8080", "server 127.0.0.1:" + std::to_string(first_->Port())},
                      {"server 10.0.0.12:8080", "server 127.0.0.1:" + std::to_string(second_->Port())},
                      {"listen 80;", "listen 127.0.0.1:" + std::to_string(kftest::FreeLoopbackPort()) + ";"},
                      {"listen [::]:80;", ""},
                      {"listen 443 ssl http2;", "listen 127.0.0.1:" + std::to_string(balancerPort_) + ";"},
                      {"listen [::]:443 ssl http2;", ""},
                      {"/etc/letsencrypt/live/codes.example.org/fullchain.pem",
                       (nginx_.Folder() / "cert.pem").string()},
                      {"/etc/letsencrypt/live/codes.example.org/privkey.pem",
                       (nginx_.Folder() / "key.pem").string()},
                  });
        EXPECT_TRUE(changed.ok()) << changed.error();
        return site;
    }

    // The session data of a sign-in (empty when it failed).
    json SignIn(kftest::HttpTestClient& client, const std::string& name, const std::string& password) {
        auto reply =
            client.Send("POST", "/sessions", json{{"username", name}, {"password", password}}.dump());
        EXPECT_TRUE(reply.ok()) << reply.error();
        if (!reply.ok() || reply.value().status != 201) {
            ADD_FAILURE() << "sign-in as " << name << ": "
                          << (reply.ok() ? reply.value().body : reply.error());
            return json::object();
        }
        return reply.value().Json()["data"];
    }

    // Whether GET /codes with `token` is refused (401) within kSpreadDeadline: an instance may
    // remember a token it accepted until it hears that another instance ended it.
    bool RefusedWithinTheDeadline(kftest::HttpTestClient& client, const std::string& token) {
        const auto deadline = std::chrono::steady_clock::now() + kSpreadDeadline;
        while (Codes(client, token).status != 401) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // PATCH /sessions/ID with the tokens of a sign-in or refresh reply.
    kftest::HttpResult Refresh(kftest::HttpTestClient& client, const std::string& session,
                               const json& tokens) {
        auto reply = client.SendAuthorized("PATCH", session, tokens["access_token"].get<std::string>(),
                                           json{{"refresh_token", tokens["refresh_token"]}}.dump());
        EXPECT_TRUE(reply.ok()) << reply.error();
        return reply.ok() ? reply.value() : kftest::HttpResult{};
    }

    kftest::HttpResult Codes(kftest::HttpTestClient& client, const std::string& token) {
        auto reply = client.SendAuthorized("GET", "/codes", token);
        EXPECT_TRUE(reply.ok()) << reply.error();
        return reply.ok() ? reply.value() : kftest::HttpResult{};
    }

    // Polls the list on both instances and through the balancer until `holds` is true of each,
    // for at most kSpreadDeadline; then checks that both instances send the same bytes and ETag.
    void ExpectEverywhere(const std::function<bool(const kftest::HttpResult&)>& holds,
                          const std::string& what) {
        SCOPED_TRACE(what);
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + kSpreadDeadline;
        std::vector<kftest::HttpTestClient*> pending{a_.get(), b_.get(), balancer_.get()};
        while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
            std::erase_if(pending,
                          [&](kftest::HttpTestClient* client) { return holds(Codes(*client, reader_)); });
            if (!pending.empty()) {
                std::this_thread::sleep_for(5ms);
            }
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        RecordProperty("spread_ms_" + std::to_string(++changes_), static_cast<int>(took.count()));
        ASSERT_TRUE(pending.empty()) << pending.size() << " view(s) still showed the old list after "
                                     << took.count() << " ms\n"
                                     << second_->Log();
        const auto onFirst = Codes(*a_, reader_);
        const auto onSecond = Codes(*b_, reader_);
        EXPECT_EQ(onFirst.status, 200);
        EXPECT_EQ(onFirst.body, onSecond.body);
        EXPECT_FALSE(onFirst.Header("etag").empty());
        EXPECT_EQ(onFirst.Header("etag"), onSecond.Header("etag"));
        // Each instance answers the other's ETag with 304.
        auto revalidated = b_->Send("GET", "/codes", {},
                                    {{"Authorization", reader_}, {"If-None-Match", onFirst.Header("etag")}});
        ASSERT_TRUE(revalidated.ok()) << revalidated.error();
        EXPECT_EQ(revalidated.value().status, 304);
    }

    std::unique_ptr<kftest::ServerProcess> first_;
    std::unique_ptr<kftest::ServerProcess> second_;
    kftest::NginxProcess nginx_;
    std::uint16_t balancerPort_ = 0;
    std::unique_ptr<kftest::HttpTestClient> a_;
    std::unique_ptr<kftest::HttpTestClient> b_;
    std::unique_ptr<kftest::HttpTestClient> balancer_;
    std::string admin_;   // signed in on the first instance
    std::string reader_;  // signed in on the second
    int changes_ = 0;
};

TEST_F(ScaleOutTest, ACodeChangeThroughEitherInstanceIsSeenThroughEveryOneWithinASecond) {
    ExpectEverywhere([](const kftest::HttpResult& reply) { return reply.status == 200; },
                     "the imported list");

    // The administrator's token is the first instance's; the second one knows it from the database.
    auto added = a_->SendAuthorized("POST", "/codes", admin_, kNewCode);
    ASSERT_TRUE(added.ok()) << added.error();
    ASSERT_EQ(added.value().status, 201) << added.value().body;
    const int id = added.value().Json()["data"]["id"];
    ExpectEverywhere([](const auto& reply) { return !FindCode(reply, kCodeText).is_null(); },
                     "added through the first instance");

    auto changed =
        b_->SendAuthorized("PATCH", "/codes/" + std::to_string(id), admin_, R"({"reward":"5 Golden Keys"})");
    ASSERT_TRUE(changed.ok()) << changed.error();
    ASSERT_EQ(changed.value().status, 200) << changed.value().body;
    ExpectEverywhere(
        [](const auto& reply) { return FindCode(reply, kCodeText).value("reward", "") == "5 Golden Keys"; },
        "changed through the second instance");

    auto deleted = balancer_->SendAuthorized("DELETE", "/codes/" + std::to_string(id), admin_);
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    ASSERT_EQ(deleted.value().status, 200) << deleted.value().body;
    ExpectEverywhere(
        [](const auto& reply) { return reply.status == 200 && FindCode(reply, kCodeText).is_null(); },
        "deleted through the balancer");
}

TEST_F(ScaleOutTest, TheBalancerSpreadsRequestsOverBothInstances) {
    const auto served = [](const kftest::ServerProcess& server) {
        return CountOf(server.Log(), "\"GET /codes\" 200");
    };
    const int firstBefore = served(*first_);
    const int secondBefore = served(*second_);
    constexpr int kRequests = 6;
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(Codes(*balancer_, reader_).status, 200);
    }
    // An access-log line is written as its request ends, so the last may come a moment later.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (served(*first_) - firstBefore + served(*second_) - secondBefore < kRequests &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(served(*first_), firstBefore) << "no request reached the first instance";
    EXPECT_GT(served(*second_), secondBefore) << "no request reached the second instance";
}

TEST_F(ScaleOutTest, AKilledInstanceFailsNoRequestThroughTheBalancerAndCatchesUpWhenBack) {
    // Warm the balancer's kept-alive connections to both instances, then crash one.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(Codes(*balancer_, reader_).status, 200);
    }
    second_->Kill();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Codes(*balancer_, reader_).status, 200)
            << "request " << i << " with the second instance down\n"
            << nginx_.ErrorLog();
    }
    // A change whose connection to the dead instance was never made is sent to the other one.
    auto added = balancer_->SendAuthorized("POST", "/codes", admin_, kNewCode);
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added.value().status, 201) << added.value().body;

    ASSERT_TRUE(second_->Restart().ok()) << second_->Log();
    b_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", second_->Port());
    ExpectEverywhere([](const auto& reply) { return !FindCode(reply, kCodeText).is_null(); },
                     "added while the second instance was down");
}

TEST_F(ScaleOutTest, ASessionIsRefreshedAndEndedOnAnotherInstanceThanTheOneThatOpenedIt) {
    const json opened = SignIn(*a_, "reader", "reader-password");
    ASSERT_TRUE(opened.contains("session_id"));
    const std::string session = "/sessions/" + std::to_string(opened["session_id"].get<int>());
    EXPECT_EQ(Codes(*b_, opened["access_token"]).status, 200)
        << "a token of the first instance on the second";

    const auto refreshed = Refresh(*b_, session, opened);
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    const json renewed = refreshed.Json()["data"];
    EXPECT_TRUE(RefusedWithinTheDeadline(*a_, opened["access_token"])) << "the replaced token on the first";
    EXPECT_EQ(Codes(*a_, renewed["access_token"]).status, 200);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Codes(*balancer_, renewed["access_token"]).status, 200)
            << "through the balancer, request " << i;
    }

    auto ended = a_->SendAuthorized("DELETE", session, renewed["access_token"].get<std::string>());
    ASSERT_TRUE(ended.ok()) << ended.error();
    EXPECT_EQ(ended.value().status, 200);
    EXPECT_TRUE(RefusedWithinTheDeadline(*b_, renewed["access_token"])) << "the ended session on the second";
    const auto again = Refresh(*b_, session, renewed);
    EXPECT_EQ(again.status, 401) << again.body;
}

}  // namespace
