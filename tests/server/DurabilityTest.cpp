// A server killed with SIGKILL while writes are arriving loses none that it acknowledged.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <atomic>
#include <mutex>
#include <thread>

#include "Backend.h"
#include "support/HttpTestClient.h"
#include "support/PostgresCluster.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;

using kftest::Backend;
using kftest::BackendName;

class DurabilityTest : public ::testing::TestWithParam<Backend> {};

TEST_P(DurabilityTest, EveryAcknowledgedCodeSurvivesSigkill) {
    kftest::ServerOptions options;
    options.codesFile.clear();
    options.threads = 4;
    if (GetParam() == Backend::Postgres) {
        auto& cluster = kftest::PostgresCluster::Shared();
        if (!cluster.Installed()) {
            GTEST_SKIP() << cluster.Problem();
        }
        auto url = cluster.CreateDatabase();
        ASSERT_TRUE(url.ok()) << url.error();
        options.database = url.value();
    }
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient login("127.0.0.1", server.Port());
    auto session = login.Send("POST", "/sessions", R"({"username":"admin","password":"admin-password"})");
    ASSERT_TRUE(session.ok() && session.value().status == 201);
    const std::string token = session.value().Json()["data"]["access_token"];

    std::mutex lock;
    std::map<int, std::string> acknowledged;  // id -> code
    std::atomic<int> count = 0;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            kftest::HttpTestClient client("127.0.0.1", server.Port());
            client.SetTimeout(5s);
            for (int i = 0; i < 10'000; ++i) {
                const std::string code = fmt::format("W{:04}-{:05}-KILLD-DURAB-LEXXX", w, i);
                const auto body = fmt::format(
                    R"({{"code":"{}","reward":"r","platform":"p","game":"Borderlands 3","discovery":"now","expiry":"never"}})",
                    code);
                auto reply = client.SendAuthorized("POST", "/codes", token, body);
                if (!reply.ok()) {
                    return;  // the server is gone
                }
                if (reply.value().status == 201) {
                    std::lock_guard guard(lock);
                    acknowledged[reply.value().Json()["data"]["id"].get<int>()] = code;
                    ++count;
                }
            }
        });
    }
    for (int i = 0; i < 3000 && count < 60; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    server.Kill();  // mid-stream: the writers still have requests under way
    for (auto& writer : writers) {
        writer.join();
    }
    ASSERT_GE(count.load(), 1) << server.Log();

    ASSERT_TRUE(server.Restart().ok()) << server.Log();
    kftest::HttpTestClient reader("127.0.0.1", server.Port());
    auto relogin = reader.Send("POST", "/sessions", R"({"username":"admin","password":"admin-password"})");
    ASSERT_TRUE(relogin.ok() && relogin.value().status == 201);
    auto list = reader.SendAuthorized("GET", "/codes",
                                      relogin.value().Json()["data"]["access_token"].get<std::string>());
    ASSERT_TRUE(list.ok());
    std::map<int, std::string> stored;
    const auto listed = list.value().Json();
    for (const auto& code : listed["data"]["shiftCodes"]) {
        stored[code["id"].get<int>()] = code["code"].get<std::string>();
    }
    for (const auto& [id, code] : acknowledged) {
        const auto it = stored.find(id);
        ASSERT_NE(it, stored.end()) << "acknowledged code " << id << " lost (" << acknowledged.size()
                                    << " acknowledged)";
        EXPECT_EQ(it->second, code);
    }
    EXPECT_GE(stored.size(), acknowledged.size());
}

INSTANTIATE_TEST_SUITE_P(Backends, DurabilityTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
