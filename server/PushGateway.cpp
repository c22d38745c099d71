/*
 * Publishes messages over one MQTT link and holds each caller's callback in a map, by message id,
 * until an answer is known. Three things take an entry out: the broker's PUBACK, the loss of the
 * connection (or Stop), and the watchdog thread once a deadline passes. Each does so under
 * `lock_`, so whichever comes first answers and the others find nothing. Callbacks run with the
 * lock released and may therefore call the gateway again.
 */
#include "server/PushGateway.h"

#include <vector>

namespace server {

namespace {
constexpr std::chrono::milliseconds kGatewayLastRetry{5000};
}  // namespace

PushGateway::PushGateway(const PushGatewayOptions& options, std::shared_ptr<spdlog::logger> log)
    : ackTimeout_(options.ackTimeout),
      maxPacketBytes_(options.maxPacketBytes),
      log_(std::move(log)),
      link_(
          common::MqttLinkOptions{.broker = options.broker,
                                  // Its CONNACK says how large a packet may be, and its PUBACK
                                  // whether it took the message.
                                  .protocol = common::MqttProtocol::V5,
                                  // Answered as failed when the connection dropped: sending them
                                  // again would only deliver what the sender was told had failed.
                                  .unacknowledged = common::Unacknowledged::Dropped,
                                  .clientId = {},
                                  .cleanSession = true,
                                  .username = options.username,
                                  .password = options.password,
                                  .caFile = options.caFile,
                                  // One client per server, so retrying often costs the broker
                                  // little, and every second without a link is a second of
                                  // refused pushes once the broker is back.
                                  .lastRetry = kGatewayLastRetry},
          common::MqttLinkEvents{.connected =
                                     [this] {
                                         if (log_) {
                                             log_->info("push gateway connected to the broker");
                                         }
                                     },
                                 .disconnected =
                                     [this] {
                                         if (log_) {
                                             log_->warn("push gateway lost the broker; reconnecting");
                                         }
                                         // Answered now instead of at their deadlines: the link
                                         // drops what was unacknowledged, so no PUBACK is to be
                                         // expected for them.
                                         FailAllWaiting();
                                     },
                                 .published = [this](int mid, bool accepted) { OnPublished(mid, accepted); },
                                 .message = {},
                                 .warning =
                                     [this](const std::string& line) {
                                         if (log_) {
                                             log_->warn("push gateway: {}", line);
                                         }
                                     }}) {}

PushGateway::~PushGateway() {
    Stop();
}

// Needs a Stop between two calls: assigning to a `std::thread` that is still joinable ends the
// process. When the link fails to start there is no watchdog, and Stop skips the join.
common::Status PushGateway::Start() {
    if (auto started = link_.Start(); !started.ok()) {
        return started;
    }
    {
        std::lock_guard lock(lock_);
        // Cleared before the watchdog starts; on a start after Stop its loop would otherwise end
        // at once.
        stopping_ = false;
    }
    watchdog_ = std::thread([this] { WatchDeadlines(); });
    return {};
}

void PushGateway::Stop() {
    {
        std::lock_guard lock(lock_);
        // Set under the lock: the watchdog tests it and falls asleep under the same lock, so the
        // wake-up below cannot slip in between and be lost.
        stopping_ = true;
    }
    wake_.notify_all();
    if (watchdog_.joinable()) {
        watchdog_.join();
    }
    link_.Stop();
    // Answers publishes that got in before `stopping_` was set. Publish tests the flag and stores
    // its entry under one lock, so none can join the map after this.
    FailAllWaiting();
}

std::optional<std::size_t> PushGateway::LimitExceededBy(const std::string& topic,
                                                        const std::string& payload) const {
    std::size_t limit = link_.MaximumPacketSize();
    // Zero means no limit, on either side, and the smaller of two real limits counts: 4096 here
    // with 0 from the link gives 4096, with 1024 it gives 1024. A packet of exactly the limit
    // still fits.
    if (maxPacketBytes_ != 0 && (limit == 0 || maxPacketBytes_ < limit)) {
        limit = maxPacketBytes_;
    }
    if (limit != 0 && common::PublishPacketSize(link_.Protocol(), topic.size(), payload.size(), 1) > limit) {
        return limit;
    }
    return std::nullopt;
}

std::size_t PushGateway::AwaitingAck() {
    std::lock_guard hold(lock_);
    return waiting_.size();
}

void PushGateway::Publish(const std::string& topic, const std::string& payload, Done done) {
    if (const auto limit = LimitExceededBy(topic, payload)) {
        if (log_) {
            log_->warn("push to {} not sent: {} bytes of payload are over the broker's {}-byte packets",
                       topic, payload.size(), *limit);
        }
        done(false);
        return;
    }
    std::unique_lock lock(lock_);
    if (stopping_) {
        lock.unlock();
        done(false);
        return;
    }
    // Held across the publish: the PUBACK may come back before the message id is known here.
    auto mid = link_.Publish(topic, payload, 1);
    if (!mid.ok()) {
        lock.unlock();
        if (log_) {
            log_->warn("push to {} not sent: {}", topic, mid.error());
        }
        done(false);
        return;
    }
    const bool first = waiting_.empty();
    waiting_[mid.value()] = Waiting{std::move(done), std::chrono::steady_clock::now() + ackTimeout_};
    lock.unlock();
    // Only the first entry has to wake the watchdog: with one fixed timeout, a later publish
    // cannot be due before those already waited for.
    if (first) {
        wake_.notify_all();
    }
}

void PushGateway::OnPublished(int mid, bool accepted) {
    Done done;
    {
        std::lock_guard lock(lock_);
        const auto it = waiting_.find(mid);
        if (it == waiting_.end()) {
            return;  // already answered: timed out or the connection dropped first
        }
        done = std::move(it->second.done);
        waiting_.erase(it);
    }
    if (!accepted && log_) {
        log_->warn("the broker refused a push message");
    }
    done(accepted);
}

void PushGateway::FailAllWaiting() {
    std::map<int, Waiting> failed;
    {
        std::lock_guard lock(lock_);
        // Taken out as a whole, so a publish made by one of the callbacks below lands in the
        // emptied map and is not failed with this lot.
        failed.swap(waiting_);
    }
    for (auto& [mid, waiting] : failed) {
        waiting.done(false);
    }
}

void PushGateway::WatchDeadlines() {
    std::unique_lock lock(lock_);
    while (!stopping_) {
        if (waiting_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto earliest = std::chrono::steady_clock::time_point::max();
        for (const auto& [mid, waiting] : waiting_) {
            earliest = std::min(earliest, waiting.deadline);
        }
        // A notification or a spurious wake says nothing about deadlines, so the map is read anew.
        // After a timeout the entry slept for may already be answered, which leaves `late` empty.
        if (wake_.wait_until(lock, earliest) == std::cv_status::no_timeout) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<Done> late;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            // With a 5000 ms timeout and publishes at 0 and 2000 ms, the pass at 5000 ms takes the
            // first and leaves the second for the round ending at 7000 ms.
            if (it->second.deadline <= now) {
                late.push_back(std::move(it->second.done));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
        lock.unlock();
        if (!late.empty() && log_) {
            log_->warn("the broker did not acknowledge {} push message(s) in time", late.size());
        }
        for (auto& done : late) {
            done(false);
        }
        lock.lock();
    }
}

}  // namespace server
