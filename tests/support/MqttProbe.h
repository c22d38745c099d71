#pragma once
// An MQTT client for tests that watches what the broker delivers: subscribes (anonymously unless an
// account is given) and keeps every message it receives, so a test can wait for one.
//
//   kftest::MqttProbe probe(broker.Url());
//   ASSERT_TRUE(probe.Subscribe("keyfinch/topics/#").ok());
//   auto message = probe.WaitForMessage(5s);   // nullopt when none came
//
// Safe to use from one test thread while the network thread fills it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/Result.h"
#include "common/mqtt/MqttLink.h"

namespace kftest {

struct MqttMessage {
    std::string topic;
    std::string payload;
};

class MqttProbe {
public:
    explicit MqttProbe(const std::string& url, std::string username = {}, std::string password = {});
    ~MqttProbe();

    // Connected and the subscription acknowledged by use: waits until the link is up, subscribes,
    // then waits briefly so that the broker has taken the subscription before the test publishes.
    common::Status Subscribe(const std::string& filter);
    common::Status WaitConnected(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    common::Result<int> Publish(const std::string& topic, const std::string& payload);
    std::optional<MqttMessage> WaitForMessage(std::chrono::milliseconds timeout);
    // How many PUBACKs the broker sent for this probe's own publishes.
    int Acknowledged();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<MqttMessage> messages_;
    int acknowledged_ = 0;
    std::unique_ptr<common::MqttLink> link_;
};

}  // namespace kftest
