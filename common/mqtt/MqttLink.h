#pragma once
// One MQTT client connection on libmosquitto with a network thread of its own: connects in the
// background, and after any failure or lost connection tries again after a growing pause (from
// `firstRetry`, doubling up to `lastRetry`; back to the start once connected). Publish, Subscribe
// and Unsubscribe may be called from any thread; the events run on the network thread, one at a
// time, and must not block for long. The password is handed to libmosquitto and never logged.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/Result.h"
#include "common/mqtt/BrokerAddress.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace common {

enum class MqttProtocol {
    V311,
    // The broker announces its maximum packet size and says why it refuses a publish. A broker
    // that turns it down is asked in 3.1.1 next, in turn, until one of them connects.
    V5,
};

// What happens to QoS-1 publishes still unacknowledged when the connection is lost.
enum class Unacknowledged {
    SentAgain,  // after the reconnect, as MQTT does
    Dropped,    // for a publisher that has already told its callers they failed
};

struct MqttLinkOptions {
    BrokerAddress broker;
    MqttProtocol protocol = MqttProtocol::V311;
    Unacknowledged unacknowledged = Unacknowledged::SentAgain;
    std::string clientId;      // empty: the library makes one up
    bool cleanSession = true;  // false: the broker keeps subscriptions and queued messages
    std::string username;      // empty: anonymous
    std::string password;
    std::string caFile;  // TLS: trusted certificates; empty: the system's
    int keepAliveSeconds = 30;
    std::chrono::milliseconds firstRetry{250};
    std::chrono::milliseconds lastRetry{30'000};
};

struct MqttLinkEvents {
    std::function<void()> connected;     // the broker accepted the connection
    std::function<void()> disconnected;  // an accepted connection was lost or refused
    // The PUBACK of a QoS-1 publish; not accepted when the broker (MQTT 5) refused the message.
    std::function<void(int mid, bool accepted)> published;
    std::function<void(const std::string& topic, const std::string& payload)> message;
    std::function<void(const std::string& line)> warning;  // connection trouble, for the log
};

// Whether libmosquitto could be initialised (done once per process).
bool MosquittoLibraryReady();

// The size on the wire of a PUBLISH packet (fixed header included), as a broker's maximum packet
// size counts it.
std::size_t PublishPacketSize(MqttProtocol protocol, std::size_t topicBytes, std::size_t payloadBytes,
                              int qos);

class MqttLink {
public:
    MqttLink(MqttLinkOptions options, MqttLinkEvents events);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Creates the client and starts the network thread; an error only when the client cannot be
    // made at all (library, TLS set-up). An unreachable broker is not an error: it is retried.
    Status Start();
    // Says goodbye to the broker and joins the network thread. Called by the destructor.
    void Stop();

    bool Connected() const { return connected_; }
    // The protocol of the connection (or of the next attempt).
    MqttProtocol Protocol() const { return spoken_; }
    // The largest packet the broker takes, as its last CONNACK said (MQTT 5); 0 when it said none.
    std::uint32_t MaximumPacketSize() const { return maximumPacketSize_; }
    // The message id of a publish that is now on its way, or an error when it could not be queued
    // (not connected, payload too large).
    Result<int> Publish(const std::string& topic, const std::string& payload, int qos);
    Status Subscribe(const std::string& topic, int qos);
    Status Unsubscribe(const std::string& topic);

private:
    // Makes the libmosquitto client and hands it the options and callbacks.
    Status CreateClient();
    void Run();
    void PauseBeforeRetry();
    // After an attempt that failed before the broker accepted it: the other protocol next, until
    // one has connected. Network thread.
    void TryOtherProtocol();
    void Warn(const std::string& line);
    static void OnConnect(mosquitto*, void* self, int rc, int flags,
                          const struct mqtt5__property* properties);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid, int reasonCode,
                          const struct mqtt5__property* properties);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    MqttLinkOptions options_;
    MqttLinkEvents events_;
    // Replaced on the network thread (a fresh client drops unacknowledged publishes) while
    // clientLock_ is held; the other threads use it only under that lock.
    mosquitto* client_ = nullptr;
    std::mutex clientLock_;
    std::atomic<bool> connected_ = false;
    std::atomic<std::uint32_t> maximumPacketSize_ = 0;
    std::atomic<MqttProtocol> spoken_;
    bool settled_ = false;  // a connection succeeded in spoken_; network thread only
    std::atomic<bool> stopping_ = false;
    std::mutex pauseLock_;
    std::condition_variable pause_;
    std::chrono::milliseconds nextRetry_{0};  // network thread only
    bool lastAttemptWarned_ = false;          // network thread only
    std::thread thread_;
};

}  // namespace common
