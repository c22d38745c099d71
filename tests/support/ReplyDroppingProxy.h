#pragma once
// A loopback TCP proxy in front of a real HTTP server, for tests of a client whose reply gets lost
// after the server acted on the request (a dropped connection, a killed app):
//
//   kftest::ReplyDroppingProxy proxy(server.Port());
//   ASSERT_TRUE(proxy.Start().ok());
//   proxy.DropNextReply("PATCH", "/sessions/");     // that request reaches the server, but
//   client.apiEndpoint = proxy.BaseUrl();            // its reply never comes back
//
// It relays HTTP/1.1 exchanges one at a time per connection (requests and replies framed by
// Content-Length, as the code service sends them). For the request chosen, it forwards the
// request, waits for the whole reply, so the server has finished with it, then closes the
// client's connection without sending a byte of it. Listens on 127.0.0.1 and a free port; one
// thread per connection. Every operation is safe from the test thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Result.h"

namespace kftest {

class ReplyDroppingProxy {
public:
    explicit ReplyDroppingProxy(std::uint16_t upstreamPort);
    ~ReplyDroppingProxy();
    ReplyDroppingProxy(const ReplyDroppingProxy&) = delete;
    ReplyDroppingProxy& operator=(const ReplyDroppingProxy&) = delete;

    common::Status Start();
    std::uint16_t Port() const { return port_; }
    std::string BaseUrl() const;  // "http://127.0.0.1:PORT"

    // The next request with this method whose target starts with `targetPrefix` loses its reply.
    void DropNextReply(std::string method, std::string targetPrefix);
    // Replies dropped so far.
    int Dropped() const { return dropped_; }
    // "METHOD TARGET -> STATUS" of every exchange relayed or dropped ("dropped" for the status).
    std::vector<std::string> Exchanges() const;

private:
    struct Rule {
        std::string method;
        std::string targetPrefix;
    };

    void AcceptLoop();
    void Relay(int client);
    // Claims the pending drop when the request matches it.
    bool ClaimDrop(const std::string& method, const std::string& target);
    void Record(std::string line);

    std::uint16_t upstreamPort_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> dropped_ = 0;
    std::thread acceptor_;

    mutable std::mutex lock_;
    std::vector<Rule> pending_;
    std::vector<std::string> exchanges_;
    std::vector<std::thread> relays_;
};

}  // namespace kftest
