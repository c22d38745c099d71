#pragma once
// Hands push messages to the MQTT broker for the push send route and tells the caller, exactly once,
// whether the broker took each one: accepted after the broker's PUBACK; not accepted when no
// connection is up, when the connection drops before the PUBACK, or when none comes within
// `ackTimeout`, or when the broker (spoken to in MQTT 5) refuses it. The answer comes on the
// gateway's own threads (or at once, on the caller's, when there is no connection), so the caller
// must hand it back to where it belongs. Publish may be called from any thread. The connection to
// the broker is kept up in the background, with growing pauses between attempts; publishes
// unacknowledged when it drops have been answered and are not sent again on the next one.
#include <spdlog/logger.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/Result.h"
#include "common/mqtt/MqttLink.h"

namespace server {

struct PushGatewayOptions {
    common::BrokerAddress broker;
    std::string username;
    std::string password;
    std::string caFile;
    std::chrono::milliseconds ackTimeout{5000};
    std::size_t maxPacketBytes = 0;  // as PushSettings::maxPacketBytes
};

class PushGateway {
public:
    using Done = std::function<void(bool accepted)>;

    PushGateway(const PushGatewayOptions& options, std::shared_ptr<spdlog::logger> log);
    ~PushGateway();
    PushGateway(const PushGateway&) = delete;
    PushGateway& operator=(const PushGateway&) = delete;

    common::Status Start();
    // Answers every publish still waiting with "not accepted" and disconnects.
    void Stop();
    bool Connected() const { return link_.Connected(); }
    // Publishes sent and not answered yet (for the metrics).
    std::size_t AwaitingAck();

    // The broker's packet limit (see PushSettings::maxPacketBytes) when a publish of `payload` to
    // `topic` would be over it; empty when it fits or no limit is known.
    std::optional<std::size_t> LimitExceededBy(const std::string& topic, const std::string& payload) const;
    // Publishes `payload` at QoS 1, not retained, to the MQTT topic `topic`; a packet over the
    // broker's limit is not accepted without being sent.
    void Publish(const std::string& topic, const std::string& payload, Done done);

private:
    struct Waiting {
        Done done;
        std::chrono::steady_clock::time_point deadline;
    };

    void OnPublished(int mid, bool accepted);
    void FailAllWaiting();
    void WatchDeadlines();

    std::chrono::milliseconds ackTimeout_;
    const std::size_t maxPacketBytes_;
    std::shared_ptr<spdlog::logger> log_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::map<int, Waiting> waiting_;  // by MQTT message id
    bool stopping_ = false;
    std::thread watchdog_;
    common::MqttLink link_;
};

}  // namespace server
