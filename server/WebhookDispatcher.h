#pragma once
// Delivers every accepted push to the webhooks of its topic, on a worker thread of its own, so a
// push's reply never waits for a receiver. A handed-over push is first written to the database's
// queue (one delivery per webhook); due deliveries are then claimed, signed and posted one after
// another. A failed attempt is tried again after a growing wait; a delivery still failing when the
// retry window has passed is given up and its webhook marked failing. Deliveries queued before a
// restart are taken up again after it.
#include <spdlog/logger.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "server/DeliveryStore.h"
#include "server/Settings.h"
#include "server/WebhookPoster.h"

namespace server {

class WebhookDispatcher {
public:
    WebhookDispatcher(DeliveryStore& store, WebhookSettings settings, std::shared_ptr<spdlog::logger> log);
    ~WebhookDispatcher();
    WebhookDispatcher(const WebhookDispatcher&) = delete;
    WebhookDispatcher& operator=(const WebhookDispatcher&) = delete;

    void Start();
    // Any thread; returns at once.
    void Deliver(PushMessage message);
    // Writes the pushes handed over but not yet queued, lets an attempt under way finish, and stops.
    void Stop();

    // Attempts so far by outcome, and the pushes handed over but not yet written to the queue
    // (for the metrics; any thread).
    struct Counts {
        std::uint64_t delivered = 0;
        std::uint64_t retrying = 0;   // failed, to be tried again
        std::uint64_t abandoned = 0;  // failed for the whole retry window: the webhook is failing
        std::size_t handedOver = 0;
    };
    Counts Tally();

private:
    void Run();
    // False when the database refused; the pushes not written stay handed over.
    bool QueueHandedOver();
    void AttemptDue();
    void Attempt(const WebhookDelivery& delivery);
    std::chrono::milliseconds WaitBefore(int attempts) const;

    DeliveryStore& store_;
    const WebhookSettings settings_;
    const WebhookPoster poster_;
    std::shared_ptr<spdlog::logger> log_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<PushMessage> handedOver_;
    bool woken_ = false;  // a push was handed over since the last wait
    bool stopping_ = false;
    std::thread worker_;
    std::atomic<std::uint64_t> delivered_ = 0;
    std::atomic<std::uint64_t> retrying_ = 0;
    std::atomic<std::uint64_t> abandoned_ = 0;
};

// Unix milliseconds now.
std::int64_t NowMillis();

}  // namespace server
