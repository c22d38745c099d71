// Floods of identical sign-ins, all at once, against the real keyfinch-server. With a wrong
// password and bodies at the size limit: the ones that wait on the same words' check must all be
// answered by that check, each once, and what they hold while waiting must not be their bodies.
// With the right password: every one gets a session of its own, none turned away as busy.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSignIns = 3000;
constexpr int kSenders = 8;
// What a flood may take on a loaded machine: the server's read timeout and the clients' wait for
// all replies (a deadline, not a pause: the test goes on as soon as every reply is in).
constexpr const char* kReadTimeout = "240";
constexpr auto kAnswerDeadline = std::chrono::seconds{300};

int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

struct Reply {
    int status = -1;  // -1: none came by the deadline
    std::string body;
};

// The reply on `fd`, read up to its Content-Length, or status -1 when it was not all there by `deadline`.
Reply ReadReply(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string bytes;
    std::size_t bodyStart = std::string::npos;
    std::size_t length = 0;
    for (;;) {
        if (bodyStart == std::string::npos) {
            if (const auto end = bytes.find("\r\n\r\n"); end != std::string::npos) {
                bodyStart = end + 4;
                std::string head = bytes.substr(0, end);
                for (char& c : head) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
                    length = static_cast<std::size_t>(std::atol(head.c_str() + at + 17));
                }
            }
        }
        if (bodyStart != std::string::npos && bytes.size() >= bodyStart + length) {
            if (!bytes.starts_with("HTTP/1.1 ")) {
                return {};
            }
            return {std::atoi(bytes.c_str() + 9), bytes.substr(bodyStart, length)};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) {
            return {};
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return {};
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

// Raises the open-file limit as far as it goes; false when that leaves too few for `sockets`.
bool RoomForSockets(int sockets) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    return files.rlim_cur > static_cast<rlim_t>(sockets + 100);
}

// Opens `count` connections and sends `request` on each, all before any reply is read; then the
// replies, in the order of the connections, with one deadline for all.
std::vector<Reply> SendAllThenRead(std::uint16_t port, const std::string& request, int count) {
    std::vector<int> sockets(static_cast<std::size_t>(count), -1);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = s; i < count; i += kSenders) {
                int& fd = sockets[static_cast<std::size_t>(i)];
                fd = Connect(port);
                if (fd >= 0 && !SendAll(fd, request)) {
                    ::close(fd);
                    fd = -1;
                }
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    // Far beyond what answering them takes, even in a sanitizer build on a loaded machine (where
    // parsing the padded bodies alone takes most of a minute of CPU).
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    std::vector<Reply> replies(static_cast<std::size_t>(count));
    std::vector<std::thread> readers;
    for (int s = 0; s < kSenders; ++s) {
        readers.emplace_back([&, s] {
            for (int i = s; i < count; i += kSenders) {
                const int fd = sockets[static_cast<std::size_t>(i)];
                replies[static_cast<std::size_t>(i)] = fd < 0 ? Reply{-2, {}} : ReadReply(fd, deadline);
            }
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    for (const int fd : sockets) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return replies;
}

std::string SignInRequest(const std::string& body) {
    return "POST /sessions HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// "401: 10  429: 2990  "
std::string CountByStatus(const std::vector<Reply>& replies, std::map<int, int>& byStatus) {
    for (const Reply& reply : replies) {
        ++byStatus[reply.status];
    }
    std::string counts;
    for (const auto& [status, count] : byStatus) {
        counts += std::to_string(status) + ": " + std::to_string(count) + "  ";
    }
    return counts;
}

TEST(IdenticalSignInsTest, AFloodOfIdenticalWrongSignInsIsAnsweredByItsChecksInBoundedMemory) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps several bytes of shadow for each byte the server touches: its resident
    // set says nothing of what the server holds. The address-sanitizer build measures it.
    GTEST_SKIP() << "memory is not measured under ThreadSanitizer";
#endif
    ASSERT_TRUE(RoomForSockets(kSignIns)) << "not enough descriptors for the test";

    kftest::ServerOptions options;
    options.codesFile.clear();
    options.threads = 4;
    // A body that waits its turn for the bodies' budget is bounded by the read timeout: on a slow
    // machine that would cut off clients this test wants answered.
    options.extraServeArgs = {"--access-log",   "off",       "--password-threads", "1",
                              "--read-timeout", kReadTimeout};
    // Freed memory is given back at once, so the resident set shows what is held.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.serveEnvironment = {
        {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=1"}};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    const long before = kftest::ResidentKib(server.Pid(), "VmRSS");

    // Wrong words, padded to the body limit with a member the server does not read.
    std::string body = R"({"username":"reader","password":"wrong password","padding":")";
    body.append(64 * 1024 - body.size() - 2, 'x');
    body += "\"}";
    const auto replies = SendAllThenRead(server.Port(), SignInRequest(body), kSignIns);
    const long peak = kftest::ResidentKib(server.Pid(), "VmHWM");

    std::map<int, int> byStatus;
    const std::string counts = CountByStatus(replies, byStatus);
    // Wrong words are 401 until the failure limit, 429 after it; nothing else, and none unanswered.
    EXPECT_EQ(byStatus[401] + byStatus[429], kSignIns) << counts;
    RecordProperty("statuses", counts);
    RecordProperty("rss_before_kib", static_cast<int>(before));
    RecordProperty("rss_peak_kib", static_cast<int>(peak));
    // The bodies alone are 3000 x 64 KiB = 188 MiB: a server that kept them while waiting holds them.
    EXPECT_LT(peak - before, 96 * 1024) << "peak " << peak << " KiB, " << before << " KiB before; " << counts;
}

// The right words this time, from more installations than the write pool's queue holds: those
// that waited on the one check are released together, and each still gets a session of its own
// (their sessions share commits instead of each holding a write thread), none turned away busy.
TEST(IdenticalSignInsTest, AFloodOfIdenticalRightSignInsGetsOneSessionEachAndNoneIsTurnedAway) {
    constexpr int kRightSignIns = 4000;
    ASSERT_TRUE(RoomForSockets(kRightSignIns)) << "not enough descriptors for the test";

    kftest::ServerOptions options;
    options.codesFile.clear();
    options.threads = 4;
    // One client address for all: its new-session limit must not be what answers them.
    options.extraServeArgs = {"--access-log",   "off",     "--password-threads", "1",
                              "--session-rate", "1000000", "--read-timeout",     kReadTimeout};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    // A real cost, so that the burst piles up behind the check.
    auto added =
        server.RunCommand({"account", "add", "shared", "--role", "reader", "--password-cost", "interactive"},
                          "shared-password");
    ASSERT_TRUE(added.ok() && added.value().exitCode == 0)
        << (added.ok() ? added.value().output : added.error());

    const auto replies = SendAllThenRead(
        server.Port(), SignInRequest(R"({"username":"shared","password":"shared-password"})"), kRightSignIns);

    std::map<int, int> byStatus;
    const std::string counts = CountByStatus(replies, byStatus);
    RecordProperty("statuses", counts);
    ASSERT_EQ(byStatus[201], kRightSignIns) << counts;
    std::set<long> sessions;
    std::set<std::string> tokens;
    for (const Reply& reply : replies) {
        const auto data = nlohmann::json::parse(reply.body).at("data");
        sessions.insert(data.at("session_id").get<long>());
        tokens.insert(data.at("access_token").get<std::string>());
    }
    EXPECT_EQ(sessions.size(), static_cast<std::size_t>(kRightSignIns));
    EXPECT_EQ(tokens.size(), static_cast<std::size_t>(kRightSignIns));
    // Each of them a live session: its token reads the list.
    for (const std::size_t i : {std::size_t{0}, replies.size() / 2, replies.size() - 1}) {
        const auto token = nlohmann::json::parse(replies[i].body)["data"]["access_token"].get<std::string>();
        const std::string get = "GET /codes HTTP/1.1\r\nHost: t\r\nAuthorization: " + token + "\r\n\r\n";
        const int fd = Connect(server.Port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, get));
        EXPECT_EQ(ReadReply(fd, std::chrono::steady_clock::now() + 30s).status, 200) << i;
        ::close(fd);
    }
}

}  // namespace
