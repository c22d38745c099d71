// Clients that go away in the middle of a large reply, against the real keyfinch-server started
// as a shell starts it (SIGPIPE at its default, no service manager ignoring it): the body of a
// large list goes out with sendfile(2), which cannot be told not to raise SIGPIPE, so the server
// must survive the signal itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;

// Enough codes that the list is well past the size sent with sendfile.
constexpr int kCodes = 2000;

// How a client leaves: a plain close (FIN, then RST for what still arrives) or an abortive one.
enum class Leaving { Close, Reset };

// Asks for the list over a socket with a small receive buffer, waits until the first bytes of the
// reply arrive (the server is then inside the body), and goes away. False when nothing arrived.
bool AskAndLeave(std::uint16_t port, const std::string& token, Leaving leaving) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /codes HTTP/1.1\r\nHost: t\r\nAuthorization: " + token + "\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            pollfd ready{fd, POLLIN, 0};
            char first[1024];
            answered = ::poll(&ready, 1, 10'000) == 1 && ::recv(fd, first, sizeof first, 0) > 0;
        }
    }
    if (leaving == Leaving::Reset) {
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd);
    return answered;
}

TEST(BrokenPipeTest, ClientsLeavingInTheMiddleOfALargeReplyDoNotKillTheServer) {
    kftest::TempFolder folder("keyfinch-broken-pipe");
    kftest::ServerOptions options;
    options.codesFile = kftest::ServerOptions::WriteManyCodes(folder.Path() / "codes.json", kCodes, 'P');
    options.threads = 4;
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto login = client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
    ASSERT_TRUE(login.ok() && login.value().status == 201);
    const std::string token = login.value().Json()["data"]["access_token"];
    auto whole = client.SendAuthorized("GET", "/codes", token);
    ASSERT_TRUE(whole.ok() && whole.value().status == 200);
    ASSERT_GT(whole.value().body.size(), 128u * 1024) << "the list must go out with sendfile";

    constexpr int kClients = 16;
    constexpr int kRounds = 25;
    std::atomic<int> unanswered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int round = 0; round < kRounds; ++round) {
                const Leaving leaving = (c + round) % 2 == 0 ? Leaving::Close : Leaving::Reset;
                if (!AskAndLeave(server.Port(), token, leaving)) {
                    ++unanswered;
                }
            }
        });
    }
    for (auto& thread : clients) {
        thread.join();
    }
    // Every abandoned reply has ended once a fresh request on each I/O thread is answered.
    for (int i = 0; i < options.threads * 2; ++i) {
        kftest::HttpTestClient fresh("127.0.0.1", server.Port());
        auto health = fresh.Send("GET", "/healthz");
        if (!health.ok() || health.value().status != 200) {
            const auto exit = server.WaitForExit(std::chrono::seconds(5));
            FAIL() << "the server stopped answering; exit code "
                   << (exit.ok() ? std::to_string(exit.value()) : std::string("none (still running)")) << "\n"
                   << server.Log().substr(0, 2000);
        }
    }
    EXPECT_EQ(unanswered.load(), 0) << server.Log().substr(0, 2000);
    EXPECT_FALSE(kftest::PollChild(server.Pid()).has_value()) << "the server died";
    EXPECT_TRUE(server.Stop().ok()) << server.Log().substr(0, 2000);
}

}  // namespace
