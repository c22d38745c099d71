/*
 * Turns pushes into stored webhook deliveries and posts them from a pool of attempt threads.
 * Deliver only appends to handedOver_ and wakes the worker; Run writes those pushes to the store,
 * claims what is due and submits it. Attempt posts once and records success, a retry or giving up.
 * lock_ guards handedOver_, busy_, stopping_ and woken_, and is released around store calls and
 * posts. Nothing is sent before Start, and Stop ends the worker before the pool.
 */
#include "server/WebhookDispatcher.h"

#include <fmt/chrono.h>

#include <algorithm>

#include "server/TextRules.h"

namespace server {
namespace {

// How often the queue is looked at without being woken: deliveries queued by another instance on a
// shared database, and retries after the database refused.
constexpr auto kIdleLook = std::chrono::seconds(5);

// Whole seconds only: 1500 ms is shown as 1970-01-01T00:00:01Z.
std::string TimeText(std::int64_t millis) {
    const std::chrono::sys_seconds at{std::chrono::seconds{millis / 1000}};
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", at);
}

}  // namespace

// Wall-clock time, since due times go to the store, where other instances and later runs must be
// able to compare them.
std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A parallelAttempts of zero or less counts as one; Run and StartDue apply the same floor and must
// agree with the pool.
WebhookDispatcher::WebhookDispatcher(DeliveryStore& store, WebhookSettings settings,
                                     std::shared_ptr<spdlog::logger> log)
    : store_(store),
      settings_(settings),
      poster_(WebhookAttemptLimits{settings.connectTimeout, settings.attemptTimeout}),
      log_(std::move(log)),
      attempts_(std::max(1, settings.parallelAttempts),
                static_cast<std::size_t>(std::max(1, settings.parallelAttempts))) {}

WebhookDispatcher::~WebhookDispatcher() {
    Stop();
}

void WebhookDispatcher::Start() {
    worker_ = std::thread([this] { Run(); });
}

void WebhookDispatcher::Deliver(PushMessage message) {
    {
        std::lock_guard hold(lock_);
        handedOver_.push_back(std::move(message));
        // The flag keeps a wake that arrives while the worker is busy: the notification alone
        // would be lost, but the wait in Run checks woken_ before it sleeps.
        woken_ = true;
    }
    wake_.notify_one();
}

void WebhookDispatcher::Stop() {
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    // Nothing to join when Start was never called, or when the destructor follows an earlier Stop.
    if (worker_.joinable()) {
        worker_.join();
    }
    // Comes after the join because the worker is what submits to this pool.
    attempts_.Stop();
}

void WebhookDispatcher::Run() {
    for (;;) {
        // Runs before the stop check, so pushes handed over before Stop get one more try at the
        // store; what remains is reported as not queued.
        const bool written = QueueHandedOver();
        {
            std::lock_guard hold(lock_);
            if (stopping_) {
                if (!handedOver_.empty()) {
                    log_->error("{} pushes not queued for their webhooks: the database refused them",
                                handedOver_.size());
                }
                return;
            }
        }
        StartDue();
        std::vector<int> busy;
        {
            std::lock_guard hold(lock_);
            busy.assign(busy_.begin(), busy_.end());
        }
        // The full five seconds stand when the store refused a push or gave no due time, so a
        // failing database is not asked in a tight loop.
        auto wait = std::chrono::milliseconds(kIdleLook);
        // With every attempt thread taken, the next look comes when one is free (it wakes us).
        if (static_cast<int>(busy.size()) < std::max(1, settings_.parallelAttempts) && written) {
            if (auto next = store_.NextDeliveryDue(busy); next.ok() && next.value()) {
                // Due in 1200 ms waits 1200; overdue by 300 ms waits 0; due in a minute waits
                // 5000.
                wait = std::clamp(std::chrono::milliseconds(*next.value() - NowMillis()),
                                  std::chrono::milliseconds(0), std::chrono::milliseconds(kIdleLook));
            }
        }
        std::unique_lock hold(lock_);
        wake_.wait_for(hold, wait, [this] { return stopping_ || woken_; });
        woken_ = false;
    }
}

// Copies the front push, stores it without holding the lock and removes it only after success. A
// refused push therefore stays first and order is kept. Popping the front is right because Deliver
// adds at the back and only the worker removes.
bool WebhookDispatcher::QueueHandedOver() {
    for (;;) {
        PushMessage message;
        {
            std::lock_guard hold(lock_);
            if (handedOver_.empty()) {
                return true;
            }
            message = handedOver_.front();
        }
        auto queued = store_.QueueDeliveries(message, NowMillis());
        if (!queued.ok()) {
            log_->error("webhook deliveries of push {} not queued yet: {}", message.messageId,
                        EscapeForLog(queued.error()));
            return false;
        }
        std::lock_guard hold(lock_);
        handedOver_.pop_front();
    }
}

void WebhookDispatcher::StartDue() {
    std::vector<int> busy;
    {
        std::lock_guard hold(lock_);
        if (stopping_) {
            return;
        }
        busy.assign(busy_.begin(), busy_.end());
    }
    // busy_ holds the webhooks with an attempt under way: with 4 allowed and 3 busy, one more
    // delivery is asked for.
    const int free = std::max(1, settings_.parallelAttempts) - static_cast<int>(busy.size());
    if (free <= 0) {
        return;
    }
    const std::int64_t now = NowMillis();
    // Long enough for the attempt. A crashed instance's claims are taken back as soon as any
    // instance (this one restarted) sees it gone; the lease is for an instance that may live.
    const std::int64_t lease = now + settings_.attemptTimeout.count() + 30'000;
    // With an attempt timeout of 10,000 ms the lease passed here ends 40,000 ms from now.
    auto claimed = store_.ClaimDeliveries(now, lease, free, busy);
    if (!claimed.ok()) {
        log_->error("webhook deliveries not read: {}", EscapeForLog(claimed.error()));
        return;
    }
    for (const auto& delivery : claimed.value()) {
        {
            std::lock_guard hold(lock_);
            // Must precede the submit: a quick attempt could otherwise erase the id before it is
            // inserted, leaving the webhook marked busy for good.
            busy_.insert(delivery.webhookId);
        }
        // The task captures its own copy of the delivery, since the claimed list is gone once this
        // method returns.
        const bool started = attempts_.TrySubmit([this, delivery] {
            Attempt(delivery);
            {
                std::lock_guard hold(lock_);
                busy_.erase(delivery.webhookId);
                woken_ = true;  // its webhook's next delivery may go now
            }
            wake_.notify_one();
        });
        if (!started) {
            // Stopping: claimed but not attempted, the delivery comes back after this instance.
            std::lock_guard hold(lock_);
            busy_.erase(delivery.webhookId);
        }
    }
}

// Doubles per failed attempt up to the limit. With a first retry of 1 s and a limit of 60 s,
// attempts 1, 2 and 3 wait 1, 2 and 4 s, and attempt 7 waits 60 instead of 64. Stopping the loop
// at the limit keeps a high attempt count from overflowing.
std::chrono::milliseconds WebhookDispatcher::WaitBefore(int attempts) const {
    auto wait = settings_.firstRetry;
    for (int i = 1; i < attempts && wait < settings_.longestWait; ++i) {
        wait *= 2;
    }
    return std::min(wait, settings_.longestWait);
}

// The lock is for the queue size; the counters are raised without it, so the four numbers may
// belong to slightly different moments.
WebhookDispatcher::Counts WebhookDispatcher::Tally() {
    std::lock_guard guard(lock_);
    return {delivered_.load(std::memory_order_relaxed), retrying_.load(std::memory_order_relaxed),
            abandoned_.load(std::memory_order_relaxed), handedOver_.size()};
}

void WebhookDispatcher::Attempt(const WebhookDelivery& delivery) {
    // Taken once before the post, so the signature, the outcome text and the next due time all
    // count from the start of the attempt. After a post that took 10 s, a wait of 5 s is already
    // over.
    const std::int64_t now = NowMillis();
    std::string outcome;
    bool delivered = false;
    // Checked at every attempt; an address that fails takes the same retry path as a refused post.
    if (auto usable = CheckWebhookUrl(delivery.url); !usable.ok()) {
        outcome = usable.error();
    } else {
        const auto headers = WebhookSignatureHeaders(delivery.secret, now / 1000, delivery.body);
        auto posted = poster_.Post(delivery.url, delivery.body, headers);
        if (!posted.ok()) {
            outcome = "no answer: " + posted.error();
        } else {
            delivered = posted.value() >= 200 && posted.value() < 300;
            outcome = "HTTP " + std::to_string(posted.value());
        }
    }
    const std::string at = TimeText(now);
    common::Status recorded;
    if (delivered) {
        delivered_.fetch_add(1, std::memory_order_relaxed);
        recorded = store_.DeliverySucceeded(delivery, "delivered (" + outcome + ") at " + at);
    } else {
        // The stored count covers earlier attempts, so this one is added.
        const int attempts = delivery.attempts + 1;
        const auto wait = WaitBefore(attempts);
        // Gives up when the next try would fall outside the window, not when the window has
        // passed: with a 60 minute window, a failure at minute 55 that calls for a 10 minute wait
        // is the last.
        if (now + wait.count() > delivery.firstQueued + settings_.retryWindow.count()) {
            abandoned_.fetch_add(1, std::memory_order_relaxed);
            log_->warn("webhook {} failing: a delivery was refused for the whole retry window ({})",
                       delivery.webhookId, EscapeForLog(outcome));
            recorded =
                store_.DeliveryAbandoned(delivery, "gave up at " + at + " after " + std::to_string(attempts) +
                                                       " attempts: " + outcome);
        } else {
            retrying_.fetch_add(1, std::memory_order_relaxed);
            log_->warn("webhook {} delivery failed ({}), next try in {} ms", delivery.webhookId,
                       EscapeForLog(outcome), wait.count());
            recorded =
                store_.DeliveryFailed(delivery, "retrying: " + outcome + " at " + at, now + wait.count());
        }
    }
    if (!recorded.ok()) {
        log_->error("webhook {} delivery outcome not recorded: {}", delivery.webhookId,
                    EscapeForLog(recorded.error()));
    }
}

}  // namespace server
