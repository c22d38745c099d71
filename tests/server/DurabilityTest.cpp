// A server killed with SIGKILL while writes are arriving loses none that it acknowledged: writes
// that share a transaction are answered only once it has committed, so a batch cut off before its
// commit has answered nothing, and the database is intact after every crash.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sqlite3.h>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "Backend.h"
#include "support/HttpTestClient.h"
#include "support/PostgresCluster.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;

using kftest::Backend;
using kftest::BackendName;

class DurabilityTest : public ::testing::TestWithParam<Backend> {
protected:
    // A server on the backend under test (null when PostgreSQL is not installed here).
    std::unique_ptr<kftest::ServerProcess> StartServer() {
        kftest::ServerOptions options;
        options.codesFile.clear();
        options.threads = 4;
        if (GetParam() == Backend::Postgres) {
            auto& cluster = kftest::PostgresCluster::Shared();
            if (!cluster.Installed()) {
                return nullptr;
            }
            auto url = cluster.CreateDatabase();
            EXPECT_TRUE(url.ok()) << url.error();
            options.database = url.value();
        }
        auto server = std::make_unique<kftest::ServerProcess>(options);
        EXPECT_TRUE(server->Start().ok()) << server->Log();
        return server;
    }

    static std::string AdminToken(const kftest::ServerProcess& server) {
        kftest::HttpTestClient login("127.0.0.1", server.Port());
        auto session = login.Send("POST", "/sessions", R"({"username":"admin","password":"admin-password"})");
        EXPECT_TRUE(session.ok() && session.value().status == 201);
        return session.ok() ? session.value().Json()["data"].value("access_token", "") : "";
    }

    // id -> code text of every code the server lists now.
    static std::map<int, std::string> StoredCodes(const kftest::ServerProcess& server,
                                                  const std::string& token) {
        kftest::HttpTestClient reader("127.0.0.1", server.Port());
        auto list = reader.SendAuthorized("GET", "/codes", token);
        EXPECT_TRUE(list.ok() && list.value().status == 200);
        std::map<int, std::string> stored;
        if (list.ok()) {
            const auto listed = list.value().Json();
            for (const auto& code : listed["data"]["shiftCodes"]) {
                stored[code["id"].get<int>()] = code["code"].get<std::string>();
            }
        }
        return stored;
    }
};

// Writers posting new codes, each on its own connection, until the server goes away; every code
// answered 201 is kept with its id.
class Writers {
public:
    Writers(const kftest::ServerProcess& server, const std::string& token, int count, int round) {
        for (int w = 0; w < count; ++w) {
            threads_.emplace_back([this, &server, token, w, round] {
                kftest::HttpTestClient client("127.0.0.1", server.Port());
                client.SetTimeout(5s);
                for (int i = 0; i < 10'000; ++i) {
                    const std::string code = fmt::format("W{:02}{:02}-{:05}-KILLD-DURAB-LEXXX", round, w, i);
                    const auto body = fmt::format(
                        R"({{"code":"{}","reward":"r","platform":"p","game":"Borderlands 3","discovery":"now","expiry":"never"}})",
                        code);
                    auto reply = client.SendAuthorized("POST", "/codes", token, body);
                    if (!reply.ok()) {
                        return;  // the server is gone
                    }
                    if (reply.value().status == 201) {
                        std::lock_guard guard(lock_);
                        acknowledged_[reply.value().Json()["data"]["id"].get<int>()] = code;
                        ++count_;
                    }
                }
            });
        }
    }
    ~Writers() { Join(); }
    int Count() const { return count_; }
    std::map<int, std::string> Join() {
        for (auto& thread : threads_) {
            thread.join();
        }
        threads_.clear();
        return acknowledged_;
    }

private:
    std::mutex lock_;
    std::map<int, std::string> acknowledged_;
    std::atomic<int> count_ = 0;
    std::vector<std::thread> threads_;
};

// "ok" when SQLite finds the file sound (after recovering its WAL, as the next open does).
std::string IntegrityCheck(const std::string& database) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(database.substr(std::string("sqlite:").size()).c_str(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

TEST_P(DurabilityTest, EveryAcknowledgedCodeSurvivesSigkill) {
    auto server = StartServer();
    if (!server) {
        GTEST_SKIP() << kftest::PostgresCluster::Shared().Problem();
    }
    ASSERT_TRUE(server->Running());
    const std::string token = AdminToken(*server);

    Writers writers(*server, token, 4, 0);
    for (int i = 0; i < 3000 && writers.Count() < 60; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    server->Kill();  // mid-stream: the writers still have requests under way
    const auto acknowledged = writers.Join();
    ASSERT_GE(acknowledged.size(), 1u) << server->Log();

    ASSERT_TRUE(server->Restart().ok()) << server->Log();
    const auto stored = StoredCodes(*server, AdminToken(*server));
    for (const auto& [id, code] : acknowledged) {
        const auto it = stored.find(id);
        ASSERT_NE(it, stored.end()) << "acknowledged code " << id << " lost (" << acknowledged.size()
                                    << " acknowledged)";
        EXPECT_EQ(it->second, code);
    }
    EXPECT_GE(stored.size(), acknowledged.size());
}

// Many crashes at random moments of a stream of concurrent writes, each followed by a restart on
// the same database: after each, the file is sound and holds every write acknowledged so far.
TEST_P(DurabilityTest, KilledAtRandomMomentsManyTimesLosesNothingAcknowledged) {
    auto server = StartServer();
    if (!server) {
        GTEST_SKIP() << kftest::PostgresCluster::Shared().Problem();
    }
    ASSERT_TRUE(server->Running());
    const bool sqlite = GetParam() == Backend::Sqlite;
    const int rounds = sqlite ? 6 : 3;
    const auto seed = std::random_device{}();
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMs(0, 150);
    const std::string token = AdminToken(*server);  // sessions outlive the crashes

    std::map<int, std::string> acknowledged;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(fmt::format("round {}", round));
        {
            Writers writers(*server, token, 8, round);
            std::this_thread::sleep_for(std::chrono::milliseconds{killAfterMs(random)});
            server->Kill();
            acknowledged.merge(writers.Join());
        }
        if (sqlite) {
            ASSERT_EQ(IntegrityCheck(server->Database()), "ok");
        }
        ASSERT_TRUE(server->Restart().ok()) << server->Log();
        const auto stored = StoredCodes(*server, token);
        for (const auto& [id, code] : acknowledged) {
            const auto it = stored.find(id);
            ASSERT_NE(it, stored.end()) << "acknowledged code " << id << " lost";
            ASSERT_EQ(it->second, code);
        }
    }
    EXPECT_GT(acknowledged.size(), 0u) << "the kills all came before any write was answered";
}

INSTANTIATE_TEST_SUITE_P(Backends, DurabilityTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
