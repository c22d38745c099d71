#pragma once
// The push client on an MQTT broker (libmosquitto). The registration token is a client id made once
// per installation and kept in the data folder, with a persistent session (clean session off) and
// QoS 1, so the broker keeps the device's subscriptions and queues what is sent while the device is
// away. Topic "NAME" is the MQTT topic "keyfinch/topics/NAME". The wanted topics are kept in the
// same file and joined again on every (re)connect; messages on topics no longer wanted are dropped,
// and so is a second copy of a message (QoS 1 may deliver twice; the gateway gives each message an
// id). The network thread only queues; Poll hands everything to the app on the main thread.
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/mqtt/MqttLink.h"
#include "platform/push/PushClient.h"

namespace platform {

struct MosquittoPushOptions {
    std::string brokerUrl;  // mqtt://HOST:PORT or mqtts://HOST:PORT
    std::string caFile;     // mqtts: trusted certificates; empty: the system's
    std::filesystem::path dataDir;
    std::chrono::milliseconds firstRetry{500};
    std::chrono::milliseconds lastRetry{60'000};
};

class MosquittoPushClient final : public PushClient {
public:
    explicit MosquittoPushClient(MosquittoPushOptions options);
    ~MosquittoPushClient() override;

    void CheckDependencies(std::function<void(PushDependencyStatus)> done) override;
    void Initialise() override;
    void SetTokenRegistrationOnInit(bool enabled) override;
    void AddTokenHandler(std::function<void(const std::string&)> handler) override;
    void AddMessageHandler(std::function<void(const PushMessage&)> handler) override;
    void Subscribe(const std::string& topic) override;
    void Unsubscribe(const std::string& topic) override;
    void Poll() override;

    // For status lines and tests.
    bool Connected() const;
    const std::string& Token() const { return state_.clientId; }

    // The file in the data folder that keeps the client id, the wanted topics, recent ids and whether
    // the token is announced on start.
    static constexpr const char* kStateFile = "push-client.json";

private:
    struct State {
        std::string clientId;
        std::set<std::string> topics;  // wanted
        std::set<std::string> left;    // to unsubscribe from at the next connection
        std::deque<std::string> seen;  // ids of the latest messages handed to the app
        bool registerToken = false;    // announce the token once initialised
    };
    struct Incoming {
        std::string topic;
        std::string payload;
    };

    void LoadState();
    void SaveState();  // with lock_ held
    void OnConnected();
    void Deliver(const Incoming& incoming);

    MosquittoPushOptions options_;
    std::vector<std::function<void(const std::string&)>> tokenHandlers_;
    std::vector<std::function<void(const PushMessage&)>> messageHandlers_;
    std::vector<std::function<void()>> completions_;  // main thread only
    bool registerToken_ = false;
    std::size_t tokenAnnounced_ = 0;  // token handlers told so far
    bool initialised_ = false;

    mutable std::mutex lock_;  // guards state_ (after start) and inbox_
    State state_;
    std::deque<Incoming> inbox_;
    std::unique_ptr<common::MqttLink> link_;
};

}  // namespace platform
