// A large code list as the real keyfinch-server sends it over real sockets: many kept-alive
// clients at once, a client that reads slowly through a small receive buffer, pipelined requests,
// and a list that changes while a slow client is still reading the old one. Every body must be
// exactly the bytes of the list it was asked for, whole and in order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/Gunzip.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCodes = 1000;

// A blocking client socket on 127.0.0.1 whose receive buffer is set before it connects (so the
// window it offers stays small), reading as slowly as the test asks.
class SocketClient {
public:
    SocketClient(std::uint16_t port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SocketClient() { ::close(fd_); }
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    bool Connected() const { return connected_; }

    // Waits until the server's end of this connection holds bytes it cannot send because this
    // client's window is closed: the kernel then runs the zero-window probe timer for it (timer 4
    // in /proc/net/tcp). False when that has not happened within 10 s.
    bool WaitForServerToMeetAFullWindow(std::uint16_t serverPort) const {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
        char wanted[32];
        std::snprintf(wanted, sizeof wanted, ":%04X %08X:%04X", serverPort, htonl(INADDR_LOOPBACK),
                      ntohs(local.sin_port));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream table("/proc/net/tcp");
            std::string line;
            while (std::getline(table, line)) {
                // "sl local rem st tx_queue:rx_queue tr:tm->when ..."
                if (line.find(wanted) == std::string::npos) {
                    continue;
                }
                std::istringstream fields(line);
                std::string slot, from, to, state, queues, timer;
                fields >> slot >> from >> to >> state >> queues >> timer;
                if (timer.rfind("04:", 0) == 0) {
                    return true;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    void Write(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            sent += static_cast<std::size_t>(n);
        }
    }

    // Reads at most `chunk` bytes into the pending input (waiting up to 10 s for them); false on
    // the end of the stream or a timeout.
    bool ReadSome(std::size_t chunk) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 10'000) != 1) {
            return false;
        }
        std::string buffer(chunk, '\0');
        const ssize_t n = ::recv(fd_, buffer.data(), chunk, 0);
        if (n <= 0) {
            return false;
        }
        input_.append(buffer.data(), static_cast<std::size_t>(n));
        return true;
    }

    // One response (header and Content-Length body; none for a reply to HEAD), read `chunk` bytes
    // at a time with `pause` between reads. Empty when the stream ends first.
    std::pair<std::string, std::string> ReadResponse(bool toHead = false, std::size_t chunk = 64 * 1024,
                                                     std::chrono::milliseconds pause = 0ms) {
        std::size_t end;
        while ((end = input_.find("\r\n\r\n")) == std::string::npos) {
            if (!ReadSome(chunk)) {
                return {};
            }
        }
        std::string head = input_.substr(0, end + 4);
        std::size_t length = 0;
        if (const auto at = head.find("\r\nContent-Length: "); at != std::string::npos && !toHead) {
            length = std::stoul(head.substr(at + 18));
        }
        while (input_.size() < end + 4 + length) {
            std::this_thread::sleep_for(pause);
            if (!ReadSome(chunk)) {
                return {};
            }
        }
        std::string body = input_.substr(end + 4, length);
        input_.erase(0, end + 4 + length);
        return {head, body};
    }

private:
    int fd_;
    bool connected_ = false;
    std::string input_;
};

std::string StatusOf(const std::string& head) {
    return head.substr(0, head.find("\r\n"));
}

class LargeCodeListSendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto file = kftest::ServerOptions::WriteManyCodes(folder_.Path() / "codes.json", kCodes, 'L');
        kftest::ServerOptions options;
        options.codesFile = file;
        server_ = std::make_unique<kftest::ServerProcess>(options);
        ASSERT_TRUE(server_->Start().ok()) << server_->Log();
        reader_ = Login("reader", "reader-password");
        admin_ = Login("admin", "admin-password");
        ASSERT_FALSE(reader_.empty());
        ASSERT_FALSE(admin_.empty());
        plain_ = Fetch(false);
        gzip_ = Fetch(true);
        std::size_t listed = 0;
        for (auto at = plain_.find("-AAAAA-BBBBB-"); at != std::string::npos;
             at = plain_.find("-AAAAA-BBBBB-", at + 1)) {
            ++listed;
        }
        ASSERT_EQ(listed, static_cast<std::size_t>(kCodes));
        ASSERT_EQ(kftest::Gunzip(gzip_), plain_);
    }

    std::string Login(const std::string& name, const std::string& password) {
        kftest::HttpTestClient client("127.0.0.1", server_->Port());
        auto login = client.Send("POST", "/sessions",
                                 R"({"username":")" + name + R"(","password":")" + password + R"("})");
        if (!login.ok() || login.value().status != 201) {
            return {};
        }
        return login.value().Json()["data"]["access_token"];
    }

    std::string Request(const std::string& method, bool gzip) const {
        return method + " /codes HTTP/1.1\r\nHost: t\r\nAuthorization: " + reader_ + "\r\n" +
               (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n";
    }

    // The body of one GET on a fresh connection.
    std::string Fetch(bool gzip) {
        SocketClient client(server_->Port());
        client.Write(Request("GET", gzip));
        const auto [head, body] = client.ReadResponse();
        EXPECT_EQ(StatusOf(head), "HTTP/1.1 200 OK") << head;
        return body;
    }

    kftest::TempFolder folder_{"keyfinch-large-list"};
    std::unique_ptr<kftest::ServerProcess> server_;
    std::string reader_;
    std::string admin_;
    std::string plain_;
    std::string gzip_;
};

TEST_F(LargeCodeListSendingTest, ManyKeptAliveClientsGetTheKeptBodiesWhole) {
    constexpr int kClients = 16;
    constexpr int kRequests = 20;
    std::atomic<int> wrong{0};
    std::atomic<int> whole{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            SocketClient client(server_->Port());
            for (int i = 0; i < kRequests; ++i) {
                const bool gzip = (c + i) % 2 == 0;
                client.Write(Request("GET", gzip));
                const auto [head, body] = client.ReadResponse();
                if (StatusOf(head) != "HTTP/1.1 200 OK" || body != (gzip ? gzip_ : plain_)) {
                    ++wrong;
                    return;
                }
                ++whole;
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(whole, kClients * kRequests);
}

TEST_F(LargeCodeListSendingTest, SlowReaderWithPipelinedRequestsGetsEveryReplyWholeAndInOrder) {
    SocketClient slow(server_->Port(), 4096);
    ASSERT_TRUE(slow.Connected());
    slow.Write(Request("GET", false) + Request("HEAD", true) + Request("GET", true) + Request("GET", false) +
               "GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_TRUE(slow.WaitForServerToMeetAFullWindow(server_->Port())) << "before the client reads anything";
    const auto first = slow.ReadResponse(false, 4096, 1ms);
    EXPECT_EQ(StatusOf(first.first), "HTTP/1.1 200 OK");
    EXPECT_TRUE(first.second == plain_) << "plain body of " << first.second.size() << " bytes";
    const auto head = slow.ReadResponse(true, 4096);
    EXPECT_EQ(StatusOf(head.first), "HTTP/1.1 200 OK");
    EXPECT_NE(head.first.find("Content-Length: " + std::to_string(gzip_.size()) + "\r\n"), std::string::npos);
    const auto second = slow.ReadResponse(false, 4096, 1ms);
    EXPECT_TRUE(second.second == gzip_) << "gzip body of " << second.second.size() << " bytes";
    const auto third = slow.ReadResponse(false, 4096, 1ms);
    EXPECT_TRUE(third.second == plain_) << "plain body of " << third.second.size() << " bytes";
    const auto health = slow.ReadResponse(false, 4096);
    EXPECT_EQ(StatusOf(health.first), "HTTP/1.1 200 OK");
    EXPECT_EQ(health.first.find("Content-Encoding"), std::string::npos);

    // More than the server's socket can hold at once: its sends stop on a full buffer many times
    // and must carry on from where they stopped.
    constexpr int kBacklog = 32;
    std::string backlog;
    for (int i = 0; i < kBacklog; ++i) {
        backlog += Request("GET", i % 4 == 3);
    }
    slow.Write(backlog);
    ASSERT_TRUE(slow.WaitForServerToMeetAFullWindow(server_->Port()));
    for (int i = 0; i < kBacklog; ++i) {
        const auto reply = slow.ReadResponse(false, i < 2 ? 4096 : 256 * 1024, i < 2 ? 1ms : 0ms);
        ASSERT_TRUE(reply.second == (i % 4 == 3 ? gzip_ : plain_))
            << "reply " << i << ": " << reply.second.size() << " bytes";
    }
}

TEST_F(LargeCodeListSendingTest, AListChangeWhileASlowClientReadsLeavesItsBodyIntact) {
    for (const bool gzip : {false, true}) {
        // Enough requests that the replies stop on a full socket buffer while the list changes.
        constexpr int kBacklog = 24;
        SocketClient slow(server_->Port(), 4096);
        std::string backlog;
        for (int i = 0; i < kBacklog; ++i) {
            backlog += Request("GET", gzip);
        }
        slow.Write(backlog);
        ASSERT_TRUE(slow.ReadSome(4096));  // the replies have begun

        kftest::HttpTestClient admin("127.0.0.1", server_->Port());
        const std::string code = gzip ? "NEWGZ-AAAAA-BBBBB-CCCCC-DDDDD" : "NEWPL-AAAAA-BBBBB-CCCCC-DDDDD";
        auto created = admin.SendAuthorized(
            "POST", "/codes", admin_,
            R"({"code":")" + code +
                R"(","reward":"3 Golden Keys","platform":"Universal","game":"Borderlands 3","discovery":"05/03/2021 17:00:00","expiry":"never"})");
        ASSERT_TRUE(created.ok() && created.value().status == 201)
            << (created.ok() ? created.value().body : "");
        // Other clients get the new list (on every server thread) while the slow one still reads.
        const std::string changed = Fetch(false);
        ASSERT_NE(changed, plain_);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(Fetch(gzip), gzip ? Fetch(true) : changed);
        }

        // Each reply is the old list or the new one, whole; the first is the old, and once the new
        // one has come no old one follows.
        const std::string changedForm = gzip ? Fetch(true) : changed;
        bool seenNew = false;
        for (int i = 0; i < kBacklog; ++i) {
            const auto [head, body] =
                slow.ReadResponse(false, i == 0 ? 4096 : 256 * 1024, i == 0 ? 1ms : 0ms);
            ASSERT_EQ(StatusOf(head), "HTTP/1.1 200 OK") << "reply " << i;
            const bool isOld = body == (gzip ? gzip_ : plain_);
            const bool isNew = body == changedForm;
            ASSERT_TRUE(isOld || isNew) << "reply " << i << ": " << body.size() << " bytes";
            ASSERT_FALSE(i == 0 && isNew);
            ASSERT_FALSE(seenNew && isOld) << "reply " << i;
            seenNew = seenNew || isNew;
        }
        plain_ = changed;
        gzip_ = Fetch(true);
        ASSERT_EQ(kftest::Gunzip(gzip_), plain_);
    }
}

}  // namespace
