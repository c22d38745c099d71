// Many installations signing in at once with one shared account, on a server with room for one
// password check at a time: the sign-ins with the same words share one check instead of being
// turned away, and words that fail are never let in by the others' success.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

// Sends `count` identical sign-ins at once; the statuses, in no order.
std::vector<int> SignInTogether(std::uint16_t port, const std::string& body, int count) {
    std::vector<int> statuses(static_cast<std::size_t>(count), 0);
    std::vector<std::thread> clients;
    std::atomic<int> ready = 0;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back([&, i] {
            kftest::HttpTestClient client("127.0.0.1", port);
            client.SetTimeout(std::chrono::seconds(30));
            ++ready;
            while (ready < count) {
                std::this_thread::yield();
            }
            auto reply = client.Send("POST", "/sessions", body);
            statuses[static_cast<std::size_t>(i)] = reply.ok() ? reply.value().status : -1;
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    return statuses;
}

TEST(SignInBurstTest, IdenticalSignInsShareOneCheckAndWrongWordsNeverPass) {
    kftest::ServerOptions options;
    options.codesFile.clear();
    options.extraServeArgs = {"--password-threads", "1", "--password-queue", "1"};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    // A real cost, so that checks take long enough for the burst to pile up behind them.
    auto added =
        server.RunCommand({"account", "add", "shared", "--role", "reader", "--password-cost", "interactive"},
                          "shared-password");
    ASSERT_TRUE(added.ok() && added.value().exitCode == 0)
        << (added.ok() ? added.value().output : added.error());

    for (const int status : SignInTogether(server.Port(), R"({"username":"shared","password":"wrong"})", 8)) {
        EXPECT_TRUE(status == 401 || status == 503) << status;
    }
    for (const int status :
         SignInTogether(server.Port(), R"({"username":"shared","password":"shared-password"})", 32)) {
        EXPECT_EQ(status, 201);
    }
    // Remembered now: a wrong password next to the right one still fails.
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    EXPECT_EQ(client.Send("POST", "/sessions", R"({"username":"shared","password":"shared-passwor"})")
                  .value()
                  .status,
              401);
    EXPECT_EQ(client.Send("POST", "/sessions", R"({"username":"shared","password":"shared-password"})")
                  .value()
                  .status,
              201);
}

}  // namespace
