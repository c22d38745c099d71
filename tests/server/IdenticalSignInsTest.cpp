// A flood of identical sign-ins with a wrong password and bodies at the size limit, all at once,
// against the real keyfinch-server: the ones that wait on the same words' check must all be
// answered by that check, each once, and what they hold while waiting must not be their bodies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSignIns = 3000;
constexpr int kSenders = 8;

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

// The status of the reply on `fd`, or -1 when none came by `deadline`.
int ReadStatus(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string head;
    while (head.find("\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) {
            return -1;
        }
        char chunk[512];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return -1;
        }
        head.append(chunk, static_cast<std::size_t>(n));
    }
    return head.starts_with("HTTP/1.1 ") ? std::atoi(head.c_str() + 9) : -1;
}

TEST(IdenticalSignInsTest, AFloodOfIdenticalWrongSignInsIsAnsweredByItsChecksInBoundedMemory) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps several bytes of shadow for each byte the server touches: its resident
    // set says nothing of what the server holds. The address-sanitizer build measures it.
    GTEST_SKIP() << "memory is not measured under ThreadSanitizer";
#endif
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GT(files.rlim_cur, static_cast<rlim_t>(kSignIns + 100)) << "not enough descriptors for the test";

    kftest::ServerOptions options;
    options.codesFile.clear();
    options.threads = 4;
    options.extraServeArgs = {"--access-log", "off", "--password-threads", "1"};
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
    const std::string request =
        "POST /sessions HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;

    // All connections are opened and sent first; only then is any reply read.
    std::vector<int> sockets(kSignIns, -1);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = s; i < kSignIns; i += kSenders) {
                sockets[static_cast<std::size_t>(i)] = Connect(server.Port());
                if (sockets[static_cast<std::size_t>(i)] >= 0 &&
                    !SendAll(sockets[static_cast<std::size_t>(i)], request)) {
                    ::close(sockets[static_cast<std::size_t>(i)]);
                    sockets[static_cast<std::size_t>(i)] = -1;
                }
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    // One deadline for all the replies, far beyond what answering them takes.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<int> statuses(kSignIns, -1);
    std::vector<std::thread> readers;
    for (int s = 0; s < kSenders; ++s) {
        readers.emplace_back([&, s] {
            for (int i = s; i < kSignIns; i += kSenders) {
                const int fd = sockets[static_cast<std::size_t>(i)];
                statuses[static_cast<std::size_t>(i)] = fd < 0 ? -2 : ReadStatus(fd, deadline);
            }
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    const long peak = kftest::ResidentKib(server.Pid(), "VmHWM");
    for (const int fd : sockets) {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    std::map<int, int> byStatus;
    for (const int status : statuses) {
        ++byStatus[status];
    }
    std::string counts;
    for (const auto& [status, count] : byStatus) {
        counts += std::to_string(status) + ": " + std::to_string(count) + "  ";
    }
    // Wrong words are 401 until the failure limit, 429 after it; nothing else, and none unanswered.
    EXPECT_EQ(byStatus[401] + byStatus[429], kSignIns) << counts;
    RecordProperty("statuses", counts);
    RecordProperty("rss_before_kib", static_cast<int>(before));
    RecordProperty("rss_peak_kib", static_cast<int>(peak));
    // The bodies alone are 3000 x 64 KiB = 188 MiB: a server that kept them while waiting holds them.
    EXPECT_LT(peak - before, 96 * 1024) << "peak " << peak << " KiB, " << before << " KiB before; " << counts;
}

}  // namespace
