#pragma once
// One MQTT client connection on libmosquitto with a network thread of its own: connects in the
// background, and after any failure or lost connection tries again after a growing pause (from
// `firstRetry`, doubling up to `lastRetry`; back to the start once connected). Publish, Subscribe
// and Unsubscribe may be called from any thread; the events run on the network thread, one at a
// time, and must not block for long. The password is handed to libmosquitto and never logged.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/Result.h"
#include "common/mqtt/BrokerAddress.h"

struct mosquitto;
struct mosquitto_message;

namespace kf {

struct MqttLinkOptions {
    BrokerAddress broker;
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
    std::function<void()> connected;         // the broker accepted the connection
    std::function<void()> disconnected;      // an accepted connection was lost or refused
    std::function<void(int mid)> published;  // PUBACK for a QoS-1 publish
    std::function<void(const std::string& topic, const std::string& payload)> message;
    std::function<void(const std::string& line)> warning;  // connection trouble, for the log
};

// Whether libmosquitto could be initialised (done once per process).
bool MosquittoLibraryReady();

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
    // The message id of a publish that is now on its way, or an error when it could not be queued
    // (not connected, payload too large).
    Result<int> Publish(const std::string& topic, const std::string& payload, int qos);
    Status Subscribe(const std::string& topic, int qos);
    Status Unsubscribe(const std::string& topic);

private:
    void Run();
    void PauseBeforeRetry();
    void Warn(const std::string& line);
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    MqttLinkOptions options_;
    MqttLinkEvents events_;
    mosquitto* client_ = nullptr;
    std::atomic<bool> connected_ = false;
    std::atomic<bool> stopping_ = false;
    std::mutex pauseLock_;
    std::condition_variable pause_;
    std::chrono::milliseconds nextRetry_{0};  // network thread only
    bool lastAttemptWarned_ = false;          // network thread only
    std::thread thread_;
};

}  // namespace kf
