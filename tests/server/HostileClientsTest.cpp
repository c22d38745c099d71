// keyfinch-server while hostile clients hold it: connections that dribble a request byte by byte,
// headers and bodies far over the limits, and a flood of sign-ins, wrong and right, from several
// threads at once. A well-behaved reader meanwhile keeps getting the list. Bounded in count and
// time; nothing here measures speed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/HttpTestClient.h"
#include "support/RawConnection.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kReaderLogin = R"({"username":"reader","password":"reader-password"})";
constexpr const char* kWrongLogin = R"({"username":"reader","password":"not-the-password"})";

std::string SignIn(kftest::HttpTestClient& client) {
    auto reply = client.Send("POST", "/sessions", kReaderLogin);
    EXPECT_TRUE(reply.ok() && reply.value().status == 201)
        << (reply.ok() ? reply.value().body : reply.error());
    return reply.ok() ? reply.value().Json()["data"].value("access_token", "") : "";
}

TEST(HostileClientsTest, OthersKeepGettingAnswersWhileHostileClientsHoldTheServer) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient reader("127.0.0.1", server.Port());
    const std::string token = SignIn(reader);
    ASSERT_FALSE(token.empty());

    // Slow-loris: each sends part of a request head and then one more byte now and then.
    std::vector<std::unique_ptr<kftest::RawConnection>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<kftest::RawConnection>(server.Port()));
        slow.back()->Write("GET /codes HTTP/1.1\r\nHost: t\r\nX-Slow: ");
    }

    // A flood of sign-ins from several threads, most of them with the wrong password.
    std::atomic<int> floodAnswers{0};
    std::atomic<int> floodRefusals{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 3; ++t) {
        flood.emplace_back([&, t] {
            kftest::HttpTestClient client("127.0.0.1", server.Port());
            for (int i = 0; i < 6; ++i) {
                auto reply = client.Send("POST", "/sessions", (i + t) % 3 == 0 ? kReaderLogin : kWrongLogin);
                if (reply.ok()) {
                    ++floodAnswers;
                    if (reply.value().status == 401 || reply.value().status == 429) {
                        ++floodRefusals;
                    }
                }
            }
        });
    }

    struct Oversized {
        const char* what;
        std::string request;
        const char* status;
    };
    const Oversized oversized[] = {
        {"header", "GET /codes HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(64 * 1024, 'h') + "\r\n\r\n",
         "431"},
        {"body",
         "POST /sessions HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: "
         "10000000\r\n\r\n" +
             std::string(256 * 1024, 'b'),
         "413"},
    };

    for (int round = 0; round < 8; ++round) {
        for (const auto& connection : slow) {
            (void)connection->TryWrite("x");
        }
        for (const auto& big : oversized) {
            SCOPED_TRACE(big.what);
            kftest::RawConnection connection(server.Port());
            (void)connection.TryWrite(big.request);
            const std::string reply = connection.ReadUntilClosed(5s);
            EXPECT_NE(reply.find(big.status), std::string::npos) << reply.substr(0, 200);
        }
        auto list = reader.SendAuthorized("GET", "/codes", token);
        ASSERT_TRUE(list.ok()) << list.error();
        EXPECT_EQ(list.value().status, 200) << list.value().body;
        EXPECT_TRUE(list.value().Json()["data"]["shiftCodes"].is_array());
    }
    for (auto& thread : flood) {
        thread.join();
    }
    EXPECT_EQ(floodAnswers.load(), 18);
    EXPECT_GE(floodRefusals.load(), 12);

    // The slow clients never finished a request; they got nothing but, at most, a close.
    for (const auto& connection : slow) {
        (void)connection->TryWrite("x");
    }
    auto health = reader.Send("GET", "/healthz");
    ASSERT_TRUE(health.ok()) << health.error();
    EXPECT_EQ(health.value().status, 200);
    slow.clear();
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

}  // namespace
