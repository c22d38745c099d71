// The service on a real PostgreSQL cluster that goes away: restarted under it, stopped for a
// while, or holding a lock that stalls statements. Requests must come back by themselves, fail
// fast while the database cannot answer, and leave one log line per outage, not one per request.
#include <gtest/gtest.h>

#include <future>
#include <pqxx/pqxx>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/HttpTestClient.h"
#include "support/PostgresCluster.h"
#include "support/ServerProcess.h"

namespace {

using nlohmann::json;

// The tests run the service on a database of their own in one shared cluster, log in, disturb
// PostgreSQL and watch what a token refresh returns. StartServer has to come before the other
// helpers, which use the server and client it creates. Tokens carries a session from Login to
// Refresh, and a refresh that fails leaves it as it was, so the same pair can be tried again.
// Because the cluster is shared, a test that stops or pauses it also brings it back.
struct Tokens {
    int id = 0;
    std::string access;
    std::string refresh;
};

class PostgresFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto url = kftest::PostgresOrSkip();
        if (!url) {
            return;
        }
        url_ = url.value();
    }

    // The client is built last because the port is read from the started server. A failed
    // assertion leaves only this helper, with client_ still null.
    void StartServer(std::vector<std::string> extraArgs = {}) {
        kftest::ServerOptions options;
        options.database = url_;
        options.extraServeArgs = std::move(extraArgs);
        server_ = std::make_unique<kftest::ServerProcess>(options);
        const auto started = server_->Start();
        ASSERT_TRUE(started.ok()) << started.error() << "\n" << server_->Log();
        client_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", server_->Port());
    }

    // A wrong status is recorded without ending the test. With no reply at all the returned id is
    // 0, which a caller can tell from a real session.
    Tokens Login(const std::string& name, const std::string& password) {
        const auto reply =
            client_->Send("POST", "/sessions", json{{"username", name}, {"password", password}}.dump());
        EXPECT_TRUE(reply.ok() && reply.value().status == 201)
            << (reply.ok() ? reply.value().body : reply.error());
        if (!reply.ok()) {
            return {};
        }
        const auto data = reply.value().Json()["data"];
        return Tokens{data.value("session_id", 0), data.value("access_token", ""),
                      data.value("refresh_token", "")};
    }

    // Refreshes `tokens` in place when the service answers 200; returns the status (0: no reply).
    int Refresh(Tokens& tokens) {
        // The refresh needs both tokens: the access token authorizes the request and the refresh
        // token travels in the body.
        const auto reply =
            client_->SendAuthorized("PATCH", "/sessions/" + std::to_string(tokens.id), tokens.access,
                                    json{{"refresh_token", tokens.refresh}}.dump());
        if (!reply.ok()) {
            return 0;
        }
        // Both tokens are replaced together and only on 200. After a 503 the old pair stays, which
        // lets the tests show that a failed refresh did not use it up.
        if (reply.value().status == 200) {
            const auto data = reply.value().Json()["data"];
            tokens.access = data.value("access_token", "");
            tokens.refresh = data.value("refresh_token", "");
        }
        return reply.value().status;
    }

    // Counts occurrences in the whole log since the server started, so an expected number covers
    // everything the test did before, not just the last step.
    long LogLinesWith(const std::string& text) const {
        const std::string log = server_->Log();
        long count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    std::string url_;
    // Declared before client_, so the client is destroyed first and the server process after it.
    std::unique_ptr<kftest::ServerProcess> server_;
    std::unique_ptr<kftest::HttpTestClient> client_;
};

TEST_F(PostgresFaultTest, AfterARestartTheFirstRequestOfEveryKindSucceeds) {
    StartServer();
    Tokens reader = Login("reader", "reader-password");
    Tokens admin = Login("admin", "admin-password");
    // Several pooled connections: requests side by side from clients of their own.
    std::vector<std::thread> clients;
    // Four threads with five requests each make 20 requests. The threads only read the shared
    // reader tokens, and each has its own client.
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            kftest::HttpTestClient own("127.0.0.1", server_->Port());
            for (int j = 0; j < 5; ++j) {
                (void)own.SendAuthorized("GET", "/codes", reader.access);
            }
        });
    }
    // The joins have to come before the restart, so that no request falls into the outage, and
    // before Refresh, which rewrites the tokens the threads read.
    for (auto& thread : clients) {
        thread.join();
    }

    auto& cluster = kftest::PostgresCluster::Shared();
    ASSERT_TRUE(cluster.Stop().ok());
    ASSERT_TRUE(cluster.StartAgain().ok());

    // This is the first request after the restart, and it must succeed without a retry by the
    // client. It also stores the new access token that the next request sends.
    EXPECT_EQ(Refresh(reader), 200) << server_->Log();
    EXPECT_EQ(client_->SendAuthorized("GET", "/codes", reader.access).value().status, 200);
    EXPECT_EQ(Login("reader", "reader-password").id > 0, true);
    // The admin's token was issued before the restart and is used here for the first time, so the
    // session must have outlived it.
    const auto posted = client_->SendAuthorized(
        "POST", "/codes", admin.access,
        R"({"code":"AFTER-RESTA-RTAAA-AAAAA-AAAAA","reward":"1 Golden Key","platform":"Universal",)"
        R"("game":"Borderlands 3","discovery":"01/02/2023","expiry":"never"})");
    EXPECT_EQ(posted.value().status, 201) << posted.value().body;
    // No request was made while the cluster was down, so neither a failure nor an outage may be
    // logged: replacing dead connections is not an event to report.
    EXPECT_EQ(LogLinesWith("request failed"), 0) << server_->Log();
    EXPECT_EQ(LogLinesWith("unreachable"), 0) << server_->Log();
}

TEST_F(PostgresFaultTest, AStoppedDatabaseFailsRequestsAndIsLoggedOncePerOutage) {
    StartServer();
    Tokens reader = Login("reader", "reader-password");
    auto& cluster = kftest::PostgresCluster::Shared();
    ASSERT_TRUE(cluster.Stop().ok());

    constexpr int kTries = 4;
    for (int i = 0; i < kTries; ++i) {
        EXPECT_EQ(Refresh(reader), 503) << "try " << i;
    }
    // Four failed requests, one line: the message belongs to the outage, not to the request.
    EXPECT_EQ(LogLinesWith("PostgreSQL unreachable"), 1) << server_->Log();
    EXPECT_EQ(LogLinesWith("request failed"), 0) << server_->Log();

    ASSERT_TRUE(cluster.StartAgain().ok());
    // Refresh kept the old tokens through the 503 replies, so a 200 here means the database still
    // accepts that same pair.
    EXPECT_EQ(Refresh(reader), 200) << "the failed refreshes changed nothing\n" << server_->Log();
    // The seconds vary and are matched by a pattern, but the number of failures is exact: with
    // kTries at 4 the line must say "4 operation(s)", one for each refused refresh.
    const std::regex recovered("PostgreSQL reachable again after \\d+ s; " + std::to_string(kTries) +
                               " operation\\(s\\) failed meanwhile");
    EXPECT_TRUE(std::regex_search(server_->Log(), recovered)) << server_->Log();
    // Recovery must not log the outage a second time. The recovery line says "reachable again",
    // which this search text does not match.
    EXPECT_EQ(LogLinesWith("PostgreSQL unreachable"), 1) << server_->Log();
}

TEST_F(PostgresFaultTest, AStuckServerFailsRequestsWithinTheConnectTimeout) {
    StartServer({"--db-connect-timeout", "2"});
    Tokens reader = Login("reader", "reader-password");
    {
        // Ends the service's open connections, so the next request has to make a new one.
        pqxx::connection other(url_);
        // The query spares its own connection and those to other databases. The inner block then
        // closes this helper connection before the cluster is paused.
        pqxx::nontransaction ending(other);
        ending.exec(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
            "WHERE pid <> pg_backend_pid() AND datname = current_database()");
    }
    auto& cluster = kftest::PostgresCluster::Shared();
    ASSERT_TRUE(cluster.Pause().ok());
    // Without a bound the request would wait for as long as the server is stuck: give up on it
    // long after the configured two seconds, and let the server go on whatever happened.
    auto whileStuck = std::async(std::launch::async, [&] { return Refresh(reader); });
    const bool answered = whileStuck.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Resuming comes before any use of the result: get() blocks until the refresh ends, and so
    // does the destructor of a future from std::async.
    ASSERT_TRUE(cluster.Resume().ok());
    EXPECT_TRUE(answered) << "no answer while PostgreSQL was stuck";
    EXPECT_EQ(whileStuck.get(), 503) << server_->Log();
    EXPECT_EQ(Refresh(reader), 200) << server_->Log();
}

TEST_F(PostgresFaultTest, AStatementStuckBehindALockIsCutOffByTheStatementTimeout) {
    StartServer({"--db-statement-timeout", "0.3"});
    Tokens reader = Login("reader", "reader-password");
    {
        pqxx::connection other(url_);
        pqxx::work holding(other);
        // This lock mode conflicts with every other, plain reads included, so any statement of the
        // refresh on the sessions table has to wait.
        holding.exec("LOCK TABLE sessions IN ACCESS EXCLUSIVE MODE");
        // The lock is still held here, so the reply can only come from the 0.3 second limit and
        // not from the lock being released.
        EXPECT_EQ(Refresh(reader), 503) << server_->Log();
        // Ends the transaction and with it the lock, so that the next refresh can get through.
        holding.abort();
    }
    EXPECT_EQ(Refresh(reader), 200) << server_->Log();
}

}  // namespace
