/*
 * Connects to a broker as a test client, collecting messages and counting acknowledgements. The
 * link's callbacks fill a queue and a counter under lock_, and the test's thread reads them
 * through WaitForMessage and Acknowledged. Subscribe and Publish first wait for the connection, so
 * a test may call them straight after construction.
 */
#include "support/MqttProbe.h"

#include <thread>

namespace kftest {

MqttProbe::MqttProbe(const std::string& url, std::string username, std::string password) {
    common::MqttLinkOptions options;
    options.broker = common::ParseBrokerUrl(url).value();
    options.username = std::move(username);
    options.password = std::move(password);
    options.firstRetry = std::chrono::milliseconds(50);
    options.lastRetry = std::chrono::milliseconds(500);
    common::MqttLinkEvents events;
    events.message = [this](const std::string& topic, const std::string& payload) {
        {
            std::lock_guard lock(lock_);
            messages_.push_back(MqttMessage{topic, payload});
        }
        // Notified after the lock is released, so the woken thread can take it at once.
        arrived_.notify_all();
    };
    // Both arguments are ignored: each call counts, whatever its flag says.
    events.published = [this](int, bool) {
        std::lock_guard lock(lock_);
        ++acknowledged_;
    };
    link_ = std::make_unique<common::MqttLink>(std::move(options), std::move(events));
    (void)link_->Start();
}

MqttProbe::~MqttProbe() {
    // The callbacks hold `this`, so the link is stopped before the queue and the lock go away.
    link_->Stop();
}

common::Status MqttProbe::WaitConnected(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!link_->Connected()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return common::Error{"the probe did not connect to the broker"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

common::Status MqttProbe::Subscribe(const std::string& filter) {
    if (auto up = WaitConnected(); !up.ok()) {
        return up;
    }
    if (auto subscribed = link_->Subscribe(filter, 1); !subscribed.ok()) {
        return subscribed;
    }
    // The broker handles a connection's packets in order: once a PUBACK for a publish sent after
    // the SUBSCRIBE is back, the subscription is in place. Our own probe topic is outside the ACL
    // for anonymous writers, but mosquitto still acknowledges (and drops) the publish.
    const int before = Acknowledged();
    // `before` is read ahead of this publish because the answer may arrive at once. If it was 3,
    // the loop below ends as soon as the count is no longer 3.
    if (auto sent = link_->Publish("keyfinch/probe", "sync", 1); !sent.ok()) {
        return common::Error{sent.error()};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Acknowledged() == before) {
        if (std::chrono::steady_clock::now() > deadline) {
            return common::Error{"the broker did not answer the probe"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
}

common::Result<int> MqttProbe::Publish(const std::string& topic, const std::string& payload) {
    if (auto up = WaitConnected(); !up.ok()) {
        return common::Error{up.error()};
    }
    // Returns without waiting for the acknowledgement; compare two Acknowledged readings to see it
    // arrive.
    return link_->Publish(topic, payload, 1);
}

std::optional<MqttMessage> MqttProbe::WaitForMessage(std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    // The condition is tested before sleeping, so a message already queued is returned at once,
    // oldest first.
    if (!arrived_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) {
        return std::nullopt;
    }
    MqttMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

// A running total that is not reset.
int MqttProbe::Acknowledged() {
    std::lock_guard lock(lock_);
    return acknowledged_;
}

}  // namespace kftest
