#include "common/mqtt/MqttLink.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace common {
namespace {

// Also about how long Stop may wait on an idle connection, because Run looks at `stopping_`
// between loop calls.
constexpr int kLoopTimeoutMs = 100;

std::string ErrorText(int rc) {
    // The library's text for this code is generic and the cause is in errno, so call this right
    // after the failing call, on the same thread.
    if (rc == MOSQ_ERR_ERRNO) {
        return std::string(mosquitto_strerror(rc)) + ": " + std::strerror(errno);
    }
    return mosquitto_strerror(rc);
}

std::size_t VarintBytes(std::size_t value) {
    std::size_t bytes = 1;
    for (; value >= 128; value /= 128) {
        ++bytes;
    }
    return bytes;
}

}  // namespace

std::size_t PublishPacketSize(MqttProtocol protocol, std::size_t topicBytes, std::size_t payloadBytes,
                              int qos) {
    // Topic (with its length), the packet id at QoS 1 and 2, MQTT 5's (empty) properties, payload.
    const std::size_t remaining =
        2 + topicBytes + (qos > 0 ? 2 : 0) + (protocol == MqttProtocol::V5 ? 1 : 0) + payloadBytes;
    return 1 + VarintBytes(remaining) + remaining;
}

bool MosquittoLibraryReady() {
    // The static runs the initialisation once, even with several threads calling, and a failure is
    // remembered too.
    static const bool ready = mosquitto_lib_init() == MOSQ_ERR_SUCCESS;
    return ready;
}

MqttLink::MqttLink(MqttLinkOptions options, MqttLinkEvents events)
    : options_(std::move(options)), events_(std::move(events)), spoken_(options_.protocol) {}

MqttLink::~MqttLink() {
    Stop();
}

Status MqttLink::Start() {
    if (client_ != nullptr) {
        return Error{"the MQTT client is already running"};
    }
    if (!MosquittoLibraryReady()) {
        return Error{"libmosquitto could not be initialised"};
    }
    if (auto created = CreateClient(); !created.ok()) {
        return created;
    }
    stopping_ = false;
    nextRetry_ = std::chrono::milliseconds{0};
    thread_ = std::thread([this] { Run(); });
    return {};
}

Status MqttLink::CreateClient() {
    const char* id = options_.clientId.empty() ? nullptr : options_.clientId.c_str();
    mosquitto* client = mosquitto_new(id, options_.cleanSession || id == nullptr, this);
    if (client == nullptr) {
        return Error{std::string("cannot create an MQTT client: ") + std::strerror(errno)};
    }
    {
        std::lock_guard hold(clientLock_);
        if (client_ != nullptr) {
            mosquitto_destroy(client_);
        }
        client_ = client;
    }
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION,
                         spoken_ == MqttProtocol::V5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_threaded_set(client, true);
    mosquitto_connect_v5_callback_set(client, &MqttLink::OnConnect);
    mosquitto_disconnect_callback_set(client, &MqttLink::OnDisconnect);
    mosquitto_publish_v5_callback_set(client, &MqttLink::OnPublish);
    mosquitto_message_callback_set(client, &MqttLink::OnMessage);
    if (!options_.username.empty()) {
        const int rc =
            mosquitto_username_pw_set(client, options_.username.c_str(),
                                      options_.password.empty() ? nullptr : options_.password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) {
            return Error{"cannot set the broker account: " + ErrorText(rc)};
        }
    }
    if (options_.broker.tls) {
        const char* caFile = options_.caFile.empty() ? nullptr : options_.caFile.c_str();
        const char* caPath = caFile == nullptr ? "/etc/ssl/certs" : nullptr;
        const int rc = mosquitto_tls_set(client, caFile, caPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return Error{"cannot set up TLS for the broker: " + ErrorText(rc)};
        }
    }
    return {};
}

void MqttLink::Stop() {
    if (client_ == nullptr) {
        return;
    }
    {
        // The flag is atomic but still set under the lock. Otherwise it could change between the
        // waiter's check and its sleep, the notification would be lost, and Stop would sit out the
        // whole pause, 30 s at the default limit.
        std::lock_guard lock(pauseLock_);
        stopping_ = true;
    }
    pause_.notify_all();
    // There is no thread to join when Start failed after creating the client. Stop must not be
    // called from an event, since those run on this very thread.
    if (thread_.joinable()) {
        thread_.join();
    }
    // Comes after the join, because Run uses the client until it returns.
    mosquitto_destroy(client_);
    client_ = nullptr;
    connected_ = false;
}

Result<int> MqttLink::Publish(const std::string& topic, const std::string& payload, int qos) {
    std::lock_guard hold(clientLock_);
    if (client_ == nullptr || !connected_) {
        return Error{"not connected to the broker"};
    }
    int mid = 0;
    const int rc = mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), qos, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        return Error{"publish failed: " + ErrorText(rc)};
    }
    return mid;
}

Status MqttLink::Subscribe(const std::string& topic, int qos) {
    std::lock_guard hold(clientLock_);
    if (client_ == nullptr) {
        return Error{"not started"};
    }
    const int rc = mosquitto_subscribe(client_, nullptr, topic.c_str(), qos);
    return rc == MOSQ_ERR_SUCCESS ? Status{} : Status{Error{"subscribe failed: " + ErrorText(rc)}};
}

Status MqttLink::Unsubscribe(const std::string& topic) {
    std::lock_guard hold(clientLock_);
    if (client_ == nullptr) {
        return Error{"not started"};
    }
    const int rc = mosquitto_unsubscribe(client_, nullptr, topic.c_str());
    return rc == MOSQ_ERR_SUCCESS ? Status{} : Status{Error{"unsubscribe failed: " + ErrorText(rc)}};
}

void MqttLink::Run() {
    bool socketOpen = false;
    while (!stopping_) {
        if (!socketOpen) {
            const int rc = mosquitto_connect(client_, options_.broker.host.c_str(), options_.broker.port,
                                             options_.keepAliveSeconds);
            if (rc != MOSQ_ERR_SUCCESS) {
                if (!lastAttemptWarned_) {
                    Warn("cannot reach the broker at " + options_.broker.Describe() + ": " + ErrorText(rc) +
                         " (retrying)");
                    lastAttemptWarned_ = true;
                }
                PauseBeforeRetry();
                continue;
            }
            socketOpen = true;
        }
        const int rc = mosquitto_loop(client_, kLoopTimeoutMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            socketOpen = false;
            const bool wasConnected = connected_.exchange(false);
            if (!wasConnected) {
                TryOtherProtocol();
            }
            if (options_.unacknowledged == Unacknowledged::Dropped) {
                // A fresh client has nothing to send again: a publish the broker choked on (one it
                // closed the connection over) cannot take the next connection down with it.
                if (auto created = CreateClient(); !created.ok()) {
                    Warn(created.error());
                }
            }
            if (wasConnected) {
                if (events_.disconnected) {
                    events_.disconnected();
                }
            } else if (!lastAttemptWarned_) {
                // Failed before the broker accepted us, e.g. in the TLS handshake.
                Warn("cannot connect to the broker at " + options_.broker.Describe() + ": " + ErrorText(rc) +
                     " (retrying)");
                lastAttemptWarned_ = true;
            }
            PauseBeforeRetry();
        }
    }
    if (socketOpen) {
        mosquitto_disconnect(client_);
        // Lets the DISCONNECT packet go out.
        mosquitto_loop(client_, 10, 1);
    }
    if (connected_.exchange(false) && events_.disconnected) {
        events_.disconnected();
    }
}

void MqttLink::PauseBeforeRetry() {
    // With the defaults the pauses run 250, 500, 1000 and so on to 16000 ms, then 30000 instead of
    // 32000.
    nextRetry_ = nextRetry_.count() == 0 ? options_.firstRetry : std::min(nextRetry_ * 2, options_.lastRetry);
    std::unique_lock lock(pauseLock_);
    // The predicate lets Stop end the pause early and keeps a spurious wake-up from shortening it.
    pause_.wait_for(lock, nextRetry_, [this] { return stopping_.load(); });
}

void MqttLink::TryOtherProtocol() {
    if (settled_ || options_.protocol != MqttProtocol::V5) {
        return;
    }
    spoken_ = spoken_ == MqttProtocol::V5 ? MqttProtocol::V311 : MqttProtocol::V5;
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION,
                         spoken_ == MqttProtocol::V5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
}

void MqttLink::Warn(const std::string& line) {
    if (events_.warning) {
        events_.warning(line);
    }
}

void MqttLink::OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property* properties) {
    auto* link = static_cast<MqttLink*>(self);
    if (rc != 0) {
        link->Warn("the broker at " + link->options_.broker.Describe() +
                   " refused the connection: " + mosquitto_connack_string(rc));
        return;
    }
    link->nextRetry_ = std::chrono::milliseconds{0};
    link->lastAttemptWarned_ = false;
    std::uint32_t largest = 0;
    mosquitto_property_read_int32(properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, &largest, false);
    link->maximumPacketSize_ = largest;
    if (!link->settled_ && link->spoken_ != link->options_.protocol) {
        link->Warn("the broker at " + link->options_.broker.Describe() +
                   " does not speak MQTT 5: connected in 3.1.1, so it cannot announce its packet limit");
    }
    link->settled_ = true;
    link->connected_ = true;
    if (link->events_.connected) {
        link->events_.connected();
    }
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int) {
    auto* link = static_cast<MqttLink*>(self);
    // A connection that was not accepted gives no event here.
    if (link->connected_.exchange(false) && link->events_.disconnected) {
        link->events_.disconnected();
    }
}

void MqttLink::OnPublish(mosquitto*, void* self, int mid, int reasonCode, const mosquitto_property*) {
    auto* link = static_cast<MqttLink*>(self);
    if (link->events_.published) {
        // Reason codes from 0x80 are refusals (not authorised, quota exceeded, ...).
        link->events_.published(mid, reasonCode < 0x80);
    }
}

void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* link = static_cast<MqttLink*>(self);
    if (link->events_.message && message != nullptr && message->topic != nullptr) {
        // The payload is taken by length, as it may hold zero bytes and need not be terminated.
        const std::string payload(static_cast<const char*>(message->payload),
                                  static_cast<std::size_t>(std::max(0, message->payloadlen)));
        link->events_.message(message->topic, payload);
    }
}

}  // namespace common
