#pragma once
// Delivers every accepted push to the webhooks of its topic, so a push's reply never waits for a
// receiver. A handed-over push is first written to the database's queue (one delivery per webhook)
// by the dispatcher's own thread, which then claims due deliveries and hands each to a pool of
// attempt threads: several receivers are posted to at once, each webhook's deliveries one at a
// time and in order, so a receiver that hangs holds up no other. A failed attempt is tried again
// after a growing wait; a delivery still failing when the retry window has passed is given up and
// its webhook marked failing. Deliveries queued before a restart are taken up again after it.
#include <spdlog/logger.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "server/DeliveryStore.h"
#include "server/Settings.h"
#include "server/WebhookPoster.h"
#include "server/WorkPool.h"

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
    // Writes the pushes handed over but not yet queued, lets the attempts under way finish, and stops.
    void Stop();

private:
    void Run();
    // False when the database refused; the pushes not written stay handed over.
    bool QueueHandedOver();
    // Claims due deliveries of the webhooks with no attempt under way, as many as there are free
    // attempt threads, and starts them.
    void StartDue();
    // On an attempt thread.
    void Attempt(const WebhookDelivery& delivery);
    std::chrono::milliseconds WaitBefore(int attempts) const;

    DeliveryStore& store_;
    const WebhookSettings settings_;
    const WebhookPoster poster_;
    std::shared_ptr<spdlog::logger> log_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<PushMessage> handedOver_;
    std::set<int> busy_;  // webhooks with an attempt under way
    bool woken_ = false;  // a push was handed over, or an attempt ended, since the last wait
    bool stopping_ = false;
    WorkPool attempts_;
    std::thread worker_;
};

// Unix milliseconds now.
std::int64_t NowMillis();

}  // namespace server
