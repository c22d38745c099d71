/*
 * Relays HTTP between clients and a server on loopback and can withhold chosen replies after the
 * server has produced them. AcceptLoop runs on its own thread and gives each client a Relay
 * thread, which passes one request on, reads its whole reply, then sends or drops it.
 * DropNextReply queues rules that the relays claim; rules, the exchange list and the relay threads
 * are guarded by lock_. The waits for input poll in short steps and check stopping_, which lets
 * the destructor join the threads.
 */
#include "support/ReplyDroppingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace kftest {
namespace {

// Bounds how long a thread waiting for input takes to notice stopping_.
constexpr int kPollMs = 50;
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

// Reads from `fd` into `buffer` until it holds `wanted` bytes; false on close, error or stop.
bool ReadUntilSize(int fd, std::string& buffer, std::size_t wanted, const std::atomic<bool>& stopping) {
    char chunk[16 * 1024];
    while (buffer.size() < wanted) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, kPollMs);
        if (stopping) {
            return false;
        }
        if (polled < 0 && errno != EINTR) {
            return false;
        }
        // A timeout or an interrupted poll only leads to another round, where stopping_ is checked
        // again.
        if (polled <= 0) {
            continue;
        }
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// Case-insensitive search for a header's value in a message head; empty when absent.
std::string HeaderValue(std::string_view head, std::string_view name) {
    // Starting at the first line break skips the request or status line.
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
        const auto colon = line.find(':');
        // Requiring the colon right after the name rules out longer headers with the same
        // beginning and keeps the comparison inside the line: for Content-Length it must be at
        // position 14.
        if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            return std::string(value);
        }
        at = end;
    }
    return {};
}

// Cuts one whole message (head and Content-Length body) off the front of `buffer`, reading more
// as needed; empty on close or error. A 204 or 304 reply has no body; HEAD is not relayed (the
// clients under test never send it).
std::optional<std::string> ReadMessage(int fd, std::string& buffer, const std::atomic<bool>& stopping) {
    std::size_t headEnd = buffer.find("\r\n\r\n");
    while (headEnd == std::string::npos) {
        // Asking for one byte more than is held means "wait for any new data", as the length of
        // the head is not known yet.
        if (buffer.size() > kMaxMessageBytes || !ReadUntilSize(fd, buffer, buffer.size() + 1, stopping)) {
            return std::nullopt;
        }
        headEnd = buffer.find("\r\n\r\n");
    }
    const std::string_view head(buffer.data(), headEnd);
    std::size_t bodyBytes = 0;
    const std::string length = HeaderValue(head, "Content-Length");
    // In "HTTP/1.1 204" the status code starts at position 9. Requests begin with a method
    // instead, so this test concerns replies only.
    const bool noBody =
        head.starts_with("HTTP/") && (head.substr(9, 3) == "304" || head.substr(9, 3) == "204");
    if (!length.empty() && !noBody) {
        bodyBytes = std::stoul(length);
    }
    // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with a Content-Length of 5 makes
    // 109.
    const std::size_t total = headEnd + 4 + bodyBytes;
    if (total > kMaxMessageBytes || !ReadUntilSize(fd, buffer, total, stopping)) {
        return std::nullopt;
    }
    std::string message = buffer.substr(0, total);
    // Bytes past this message belong to the next one and stay in the buffer for the next call on
    // the same connection.
    buffer.erase(0, total);
    return message;
}

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; otherwise SIGPIPE could end the test process.
        const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The caller owns the returned descriptor and closes it; -1 means no connection was made.
int ConnectLoopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

}  // namespace

ReplyDroppingProxy::ReplyDroppingProxy(std::uint16_t upstreamPort) : upstreamPort_(upstreamPort) {}

ReplyDroppingProxy::~ReplyDroppingProxy() {
    stopping_ = true;
    // The acceptor is joined first because it is the thread that adds to relays_; after that the
    // list cannot grow.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::vector<std::thread> relays;
    {
        std::lock_guard guard(lock_);
        // The threads are moved out under the lock but joined without it: a relay may still need
        // lock_ in ClaimDrop or Record, and joining while holding it would deadlock.
        relays.swap(relays_);
    }
    for (auto& relay : relays) {
        relay.join();
    }
    if (listener_ >= 0) {
        close(listener_);
    }
}

common::Status ReplyDroppingProxy::Start() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left at zero, so bind lets the system choose a free one, and getsockname reads
    // it back for BaseUrl.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return common::Error{std::string("proxy cannot listen: ") + std::strerror(errno)};
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return {};
}

std::string ReplyDroppingProxy::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void ReplyDroppingProxy::DropNextReply(std::string method, std::string targetPrefix) {
    std::lock_guard guard(lock_);
    pending_.push_back(Rule{std::move(method), std::move(targetPrefix)});
}

std::vector<std::string> ReplyDroppingProxy::Exchanges() const {
    std::lock_guard guard(lock_);
    return exchanges_;
}

bool ReplyDroppingProxy::ClaimDrop(const std::string& method, const std::string& target) {
    std::lock_guard guard(lock_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->method == method && target.starts_with(it->targetPrefix)) {
            // A rule is used up by one request, so dropping two replies takes two rules. The
            // oldest match goes first, and a target prefix of /a also matches /a/b.
            pending_.erase(it);
            return true;
        }
    }
    return false;
}

void ReplyDroppingProxy::Record(std::string line) {
    std::lock_guard guard(lock_);
    exchanges_.push_back(std::move(line));
}

void ReplyDroppingProxy::AcceptLoop() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, kPollMs) <= 0) {
            continue;
        }
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        std::lock_guard guard(lock_);
        relays_.emplace_back([this, client] { Relay(client); });
    }
}

void ReplyDroppingProxy::Relay(int client) {
    const int upstream = ConnectLoopback(upstreamPort_);
    std::string fromClient, fromServer;
    // If the server cannot be reached, the loop is skipped and the client's connection is closed
    // without a reply.
    while (upstream >= 0 && !stopping_) {
        auto request = ReadMessage(client, fromClient, stopping_);
        if (!request) {
            break;
        }
        const auto space = request->find(' ');
        const auto secondSpace = request->find(' ', space + 1);
        const std::string method = request->substr(0, space);
        // For "POST /a HTTP/1.1" the spaces are at 4 and 7, so the method is the first 4
        // characters and the target the 2 from position 5.
        const std::string target = request->substr(space + 1, secondSpace - space - 1);
        // The rule is claimed before forwarding, so it is spent even if the exchange with the
        // server then fails.
        const bool drop = ClaimDrop(method, target);
        if (!SendAll(upstream, *request)) {
            break;
        }
        // The reply is read in full even when it will be dropped: the server has then answered the
        // request while the client sees only a closed connection.
        auto reply = ReadMessage(upstream, fromServer, stopping_);
        if (!reply) {
            break;
        }
        if (drop) {
            ++dropped_;
            Record(method + " " + target + " -> dropped");
            break;  // closes the client's connection with the reply unsent
        }
        Record(method + " " + target + " -> " + reply->substr(9, 3));
        if (!SendAll(client, *reply)) {
            break;
        }
    }
    if (upstream >= 0) {
        close(upstream);
    }
    close(client);
}

}  // namespace kftest
