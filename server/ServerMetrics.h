#pragma once
// The service's counters for Prometheus: requests by route and status, their latency, open
// connections, security events (failed and locked sign-ins, ...) and database outages. Counting
// is lock-free and may happen on any thread; Render (the scrape) reads them all in the text
// exposition format 0.0.4. Owned by the serve command, outliving the HTTP server that counts.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class ServerMetrics {
public:
    ServerMetrics();

    // One reply sent: `path` without its query, the status sent, the time from the request's
    // first byte to the reply's last.
    void RequestDone(std::string_view path, int status, std::chrono::microseconds took);
    // "sign-in failed", "sign-in locked", ... as the security log line names them.
    void SecurityEvent(std::string_view event);
    void DatabaseOutageBegan() { databaseOutages_.fetch_add(1, std::memory_order_relaxed); }
    // Read at each scrape (on the metrics thread).
    void OpenConnectionsFrom(std::function<std::size_t()> count) { openConnections_ = std::move(count); }
    // The large bodies' budget (see BodyBudget): bytes taken, and connections waiting for a share.
    struct BodyBudgetCounts {
        std::size_t used = 0;
        std::size_t waiting = 0;
    };
    void BodyBudgetFrom(std::function<BodyBudgetCounts()> counts) { bodyBudget_ = std::move(counts); }
    // What the kept public feeds hold, in bytes, read at each scrape; unset while the feeds are off.
    void FeedCacheFrom(std::function<std::size_t()> bytes) { feedCache_ = std::move(bytes); }
    // Access tokens found in memory and looked up in the database, read at each scrape.
    struct CacheCounts {
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
    };
    void TokenCacheFrom(std::function<CacheCounts()> counts) { tokenCache_ = std::move(counts); }
    struct WebhookCounts {
        std::uint64_t delivered = 0;
        std::uint64_t retrying = 0;
        std::uint64_t abandoned = 0;
        std::size_t handedOver = 0;
    };
    struct WriteQueueCounts {
        std::size_t waiting = 0;
        std::uint64_t batches = 0;
        std::uint64_t batchedWrites = 0;
    };
    void WriteQueueFrom(std::function<WriteQueueCounts()> counts) { writeQueue_ = std::move(counts); }
    void WebhooksFrom(std::function<WebhookCounts()> counts) { webhooks_ = std::move(counts); }
    // Pushes handed to the broker and not yet acknowledged, read at each scrape.
    void PushesAwaitingAckFrom(std::function<std::size_t()> count) { pushesAwaitingAck_ = std::move(count); }
    // One POST /push/send answered with `status`.
    void PushSendDone(int status);

    std::string Render() const;

    // The route label of `path`: the pattern of its route in the handler's table ("/codes/{id}"),
    // or "other" for no route of ours.
    static std::string_view RouteOf(std::string_view path);

private:
    static constexpr std::array<std::string_view, 5> kEvents{"sign-in failed", "sign-in locked",
                                                             "refresh token reused", "admin route refused",
                                                             "push key refused"};
    static constexpr std::array<double, 11> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                     0.05,   0.1,   0.25,   1.0,   5.0};
    static constexpr int kStatuses = 500;  // 100 to 599

    const std::vector<std::string_view> routes_;  // the route labels, "other" last
    std::vector<std::array<std::atomic<std::uint64_t>, kStatuses>> requests_;  // one per label
    std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> latency_{};    // the last: +Inf only
    std::atomic<std::uint64_t> latencyMicros_ = 0;
    std::array<std::atomic<std::uint64_t>, kEvents.size()> events_{};
    std::atomic<std::uint64_t> databaseOutages_ = 0;
    std::function<std::size_t()> openConnections_;
    std::function<std::size_t()> feedCache_;
    std::function<BodyBudgetCounts()> bodyBudget_;
    std::function<CacheCounts()> tokenCache_;
    std::function<WebhookCounts()> webhooks_;
    std::function<std::size_t()> pushesAwaitingAck_;  // empty: push off
    std::function<WriteQueueCounts()> writeQueue_;    // empty: push (and so webhooks) off
    // accepted (2xx), refused (a wrong key), unavailable (the broker), invalid (anything else).
    std::array<std::atomic<std::uint64_t>, 4> pushSends_{};
    const std::int64_t startedAt_;  // seconds since the epoch
};

}  // namespace server
