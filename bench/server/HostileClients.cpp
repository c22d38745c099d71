// Hostile clients for the load benchmarks: many connections on loopback that hold a server without
// asking it anything, or floods of requests it must refuse. Runs for a fixed time, then prints one
// "summary:" line of what the server did to them.
//
//   hostile_clients idle PORT CONNECTIONS SECONDS [partial]   open them all, send nothing (or the
//                                                             start of a request head), hold them
//   hostile_clients slowloris PORT CONNECTIONS SECONDS        a request head, one more byte a second,
//                                                             a new connection for each one closed
//   hostile_clients headers PORT CONNECTIONS SECONDS          64 KiB headers, one after another
//   hostile_clients bodies PORT CONNECTIONS SECONDS           POSTs that announce and send 10 MB
//
// Connections come from the source addresses 127.0.0.2 to 127.0.0.9 in turn, so that ten thousand
// of them leave the ephemeral ports of 127.0.0.1 to the measured client. "ready" is printed once
// every connection of idle or slowloris is open. Loopback only; everything ends after SECONDS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSourceAddresses = 8;

int Connect(int port, int sequence) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2 + static_cast<unsigned>(sequence % kSourceAddresses));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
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

// The status of the reply read until the server closes (0 when there was none).
int ReadStatus(int fd) {
    std::string reply;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            break;
        }
        if (reply.size() < 64) {
            reply.append(chunk, static_cast<std::size_t>(n));
        }
    }
    return reply.rfind("HTTP/1.", 0) == 0 && reply.size() >= 12 ? std::atoi(reply.c_str() + 9) : 0;
}

const std::string kPartialHead = "GET /codes HTTP/1.1\r\nHost: bench\r\nX-Slow: ";

// Connections held open; each one the server closes is counted, with how long it had been open.
int Hold(int port, int count, int seconds, bool partial, bool slowloris) {
    struct Held {
        int fd;
        Clock::time_point opened;
    };
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<Held> held;
    held.reserve(static_cast<std::size_t>(count));
    int failedConnects = 0;
    int sequence = 0;
    auto open = [&] {
        const int fd = Connect(port, sequence++);
        if (fd >= 0 && (partial || slowloris) && !SendAll(fd, kPartialHead)) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    for (int i = 0; i < count && Clock::now() < end; ++i) {
        const int fd = open();
        if (fd < 0) {
            ++failedConnects;
        } else {
            held.push_back({fd, Clock::now()});
        }
    }
    std::printf("ready %zu connections in %.1f s\n", held.size(),
                std::chrono::duration<double>(Clock::now() - start).count());
    std::fflush(stdout);

    std::size_t reopened = 0;
    std::vector<double> closedAfter;
    auto nextByte = Clock::now() + std::chrono::seconds(1);
    std::vector<pollfd> waits;
    while (Clock::now() < end) {
        waits.clear();
        for (const auto& h : held) {
            waits.push_back({h.fd, POLLIN, 0});
        }
        ::poll(waits.data(), waits.size(), 100);
        for (std::size_t i = 0; i < waits.size(); ++i) {
            if (!(waits[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            char drop[512];
            if (::recv(held[i].fd, drop, sizeof drop, MSG_DONTWAIT) > 0) {
                continue;  // a reply (none is expected): read on until the close
            }
            ::close(held[i].fd);
            closedAfter.push_back(std::chrono::duration<double>(Clock::now() - held[i].opened).count());
            held[i].fd = slowloris ? open() : -1;
            held[i].opened = Clock::now();
            reopened += held[i].fd >= 0 ? 1 : 0;
        }
        held.erase(std::remove_if(held.begin(), held.end(), [](const Held& h) { return h.fd < 0; }),
                   held.end());
        if (slowloris && Clock::now() >= nextByte) {
            for (const auto& h : held) {
                (void)::send(h.fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            nextByte += std::chrono::seconds(1);
        }
    }
    std::sort(closedAfter.begin(), closedAfter.end());
    const double median = closedAfter.empty() ? 0.0 : closedAfter[closedAfter.size() / 2];
    std::printf(
        "summary: %d held, %zu closed by the server (median after %.1f s), %zu reopened, %d failed "
        "connects\n",
        count - failedConnects, closedAfter.size(), median, reopened, failedConnects);
    for (const auto& h : held) {
        ::close(h.fd);
    }
    return 0;
}

// Several clients in a loop, each sending one oversized request per connection and reading the
// refusal; the statuses are counted.
int Flood(int port, int clients, int seconds, const std::string& request) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::mutex lock;
    std::map<int, long> statuses;
    std::atomic<int> sequence{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::map<int, long> mine;
            while (Clock::now() < end) {
                const int fd = Connect(port, sequence++);
                if (fd < 0) {
                    ++mine[-1];
                    continue;
                }
                const timeval limit{5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                (void)SendAll(fd, request);  // the server may refuse before all of it is sent
                ::shutdown(fd, SHUT_WR);
                ++mine[ReadStatus(fd)];
                ::close(fd);
            }
            std::lock_guard guard(lock);
            for (const auto& [status, n] : mine) {
                statuses[status] += n;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    long total = 0;
    std::string parts;
    for (const auto& [status, n] : statuses) {
        total += n;
        const std::string name = status == -1  ? "no-connect"
                                 : status == 0 ? "no-reply"
                                               : std::to_string(status);
        parts.append(" ").append(name).append(":").append(std::to_string(n));
    }
    std::printf("summary: %ld requests,%s\n", total, parts.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s idle|slowloris|headers|bodies PORT CONNECTIONS SECONDS [partial]\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int port = std::atoi(argv[2]);
    const int connections = std::atoi(argv[3]);
    const int seconds = std::atoi(argv[4]);
    if (port <= 0 || connections <= 0 || seconds <= 0) {
        std::fprintf(stderr, "PORT, CONNECTIONS and SECONDS are positive numbers\n");
        return 2;
    }
    if (mode == "idle") {
        return Hold(port, connections, seconds, argc > 5 && std::strcmp(argv[5], "partial") == 0, false);
    }
    if (mode == "slowloris") {
        return Hold(port, connections, seconds, true, true);
    }
    if (mode == "headers") {
        return Flood(
            port, connections, seconds,
            "GET /codes HTTP/1.1\r\nHost: bench\r\nX-Big: " + std::string(64 * 1024, 'h') + "\r\n\r\n");
    }
    if (mode == "bodies") {
        return Flood(port, connections, seconds,
                     "POST /sessions HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
                     "Content-Length: 10000000\r\n\r\n" +
                         std::string(10'000'000, 'b'));
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
