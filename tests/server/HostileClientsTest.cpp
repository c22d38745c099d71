// keyfinch-server while hostile clients hold it: connections that dribble a request byte by byte,
// headers and bodies far over the limits, a flood of sign-ins, wrong and right, from several
// threads at once, and a thousand connections that never finish a request. A well-behaved reader
// meanwhile keeps getting the list, and a shutdown is not held up by any of them. Bounded in count
// and time; nothing here measures speed.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/RawConnection.h"
#include "support/ServerProcess.h"
#include "support/TestCertificate.h"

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

std::size_t OpenDescriptors(pid_t pid) {
    std::size_t open = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        ++open;
    }
    return open;
}

// As many descriptors as this process may have; the connections below need one each.
rlim_t RaiseOwnDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

TEST(HostileClientsTest, AThousandIdleConnectionsCostLittleAndAreClosedAfterTheReadTimeout) {
    const rlim_t descriptors = RaiseOwnDescriptorLimit();
    const int count = static_cast<int>(std::min<rlim_t>(1000, descriptors > 100 ? descriptors - 100 : 0));
    ASSERT_GE(count, 200) << "too few descriptors for this test: " << descriptors;
    kftest::ServerOptions options;
    options.extraServeArgs = {"--read-timeout", "3"};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient reader("127.0.0.1", server.Port());
    const std::string token = SignIn(reader);
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(reader.SendAuthorized("GET", "/codes", token).value().status, 200);
    const long before = kftest::ResidentKib(server.Pid(), "VmRSS");

    // Half send nothing at all, half the start of a request head.
    std::vector<std::unique_ptr<kftest::RawConnection>> idle;
    for (int i = 0; i < count; ++i) {
        idle.push_back(std::make_unique<kftest::RawConnection>(server.Port()));
        if (i % 2) {
            idle.back()->Write("GET /codes HTTP/1.1\r\nHost: t\r\n");
        }
    }
    // The reader is answered while they are all held (the first request after them is surely
    // accepted after them).
    for (int i = 0; i < 5; ++i) {
        auto list = reader.SendAuthorized("GET", "/codes", token);
        ASSERT_TRUE(list.ok()) << list.error();
        EXPECT_EQ(list.value().status, 200);
    }
    const long held = kftest::ResidentKib(server.Pid(), "VmRSS");
    // A generous bound (the sanitizers' own bookkeeping included): what it catches is a buffer or
    // a thread per connection, not a few bytes.
    EXPECT_LT((held - before) / count, 32) << "KiB per idle connection: " << before << " KiB before, " << held
                                           << " KiB with " << count << " connections";

    // Every one is closed by the read timeout without a word.
    int closed = 0;
    for (const auto& connection : idle) {
        const std::string got = connection->ReadUntilClosed(10s);
        EXPECT_EQ(got, "");
        closed += connection->Closed() ? 1 : 0;
    }
    EXPECT_EQ(closed, count);
    idle.clear();
    EXPECT_EQ(reader.SendAuthorized("GET", "/codes", token).value().status, 200);
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

// Connections that never get as far as a whole request are no request in flight: at SIGTERM they
// are closed (a partly received header after a moment to finish it) and the exit is clean, long
// before the grace period for requests under way is over.
TEST(HostileClientsTest, ConnectionsWithoutAWholeRequestDoNotHoldUpShutdown) {
    kftest::TempFolder keys("keyfinch-tls");
    const auto certFile = keys.Path() / "cert.pem", keyFile = keys.Path() / "key.pem";
    ASSERT_TRUE(kftest::WriteSelfSignedCertificate(certFile, keyFile).ok());
    struct Case {
        const char* what;
        bool tls;
        std::string sent;  // by each of the connections, and then nothing more
    };
    const Case cases[] = {
        {"nothing sent", false, ""},
        {"part of a request head", false, "GET /codes HTTP/1.1\r\nHost: t\r\nX-Slow: "},
        {"no TLS handshake", true, ""},
        {"part of a TLS hello", true, std::string("\x16\x03\x01\x02\x00\x01", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kftest::ServerOptions options;
        options.extraServeArgs = {"--shutdown-grace", "120"};
        if (c.tls) {
            options.extraServeArgs.insert(options.extraServeArgs.end(),
                                          {"--tls-cert", certFile.string(), "--tls-key", keyFile.string()});
        }
        kftest::ServerProcess server(options);
        ASSERT_TRUE(server.Start().ok()) << server.Log();
        const std::size_t opened = OpenDescriptors(server.Pid());
        std::vector<std::unique_ptr<kftest::RawConnection>> stuck;
        for (int i = 0; i < 16; ++i) {
            stuck.push_back(std::make_unique<kftest::RawConnection>(server.Port()));
            if (!c.sent.empty()) {
                stuck.back()->Write(c.sent);
            }
        }
        // Every connection accepted (a descriptor each in the server) before the signal.
        for (int wait = 0; wait < 500 && OpenDescriptors(server.Pid()) < opened + stuck.size(); ++wait) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_GE(OpenDescriptors(server.Pid()), opened + stuck.size());
        ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
        auto code = server.WaitForExit(30s);
        ASSERT_TRUE(code.ok()) << code.error() << "\n" << server.Log();
        EXPECT_EQ(code.value(), 0) << server.Log();
        EXPECT_EQ(server.Log().find("grace period over"), std::string::npos) << server.Log();
        for (const auto& connection : stuck) {
            connection->ReadUntilClosed(5s);
            EXPECT_TRUE(connection->Closed());
        }
    }
}

}  // namespace
