// One round of the clustered-broker run (run_rabbitmq.sh): a device with a persistent session
// subscribes at QoS 1 to the bench topic on one broker node, then N pushes are posted, one after
// the other, to a gateway that is connected to another node. Says how many the gateway accepted
// (200) and refused, how many of the accepted ones reached the device within the wait, and how
// many of this round's pushes arrived that the gateway had not reported as sent.
//
//   push_cluster --gateway-port G --device-port D --count N [--device-id ID] [--wait-ms MS]
//                [--round TAG] [--expect E]
//   (KEYFINCH_PUSH_SERVER_KEY from the environment)
//
// Pushes carry the round's tag in their title (a fresh one unless --round names it), and only
// pushes of the round count. `--count 0 --round TAG --expect E` sends nothing and waits for E
// pushes of an earlier round: what the device's persistent session kept while it was away.
//
// Output, one line: sent=N accepted=A refused=R received=X missing=M unreported=U
#include <curl/curl.h>
#include <fmt/format.h>
#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

constexpr const char* kTopic = "keyfinch/topics/bench";

struct Options {
    int gatewayPort = 0;
    int devicePort = 0;
    int count = 10;
    std::string deviceId;
    int waitMs = 10'000;
    std::string round;
    int expect = 0;
};

// What the device has seen, filled on libmosquitto's network thread.
struct Inbox {
    std::mutex lock;
    std::condition_variable changed;
    bool connected = false;
    bool subscribed = false;
    std::string round;          // the title prefix of this round's pushes
    std::set<std::string> ids;  // message ids of this round's pushes received
};

void OnConnect(mosquitto* client, void* data, int rc) {
    auto* inbox = static_cast<Inbox*>(data);
    if (rc == 0) {
        mosquitto_subscribe(client, nullptr, kTopic, 1);
    }
    std::lock_guard lock(inbox->lock);
    inbox->connected = rc == 0;
    inbox->changed.notify_all();
}

void OnSubscribe(mosquitto*, void* data, int, int, const int*) {
    auto* inbox = static_cast<Inbox*>(data);
    std::lock_guard lock(inbox->lock);
    inbox->subscribed = true;
    inbox->changed.notify_all();
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
    auto* inbox = static_cast<Inbox*>(data);
    const auto payload = nlohmann::json::parse(
        static_cast<const char*>(message->payload),
        static_cast<const char*>(message->payload) + message->payloadlen, nullptr, false);
    if (payload.is_discarded() || !payload.contains("message_id") || !payload.contains("notification")) {
        return;
    }
    std::lock_guard lock(inbox->lock);
    // The persistent session may still hold pushes of earlier rounds, queued while it was away.
    if (payload["notification"].value("title", "").rfind(inbox->round, 0) != 0) {
        return;
    }
    inbox->ids.insert(payload["message_id"].get<std::string>());
    inbox->changed.notify_all();
}

std::size_t Append(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct Sent {
    long status = 0;
    std::string messageId;
};

Sent PostPush(CURL* curl, int port, const std::string& key, const std::string& title) {
    const std::string url = fmt::format("http://127.0.0.1:{}/push/send", port);
    const std::string body = fmt::format(
        R"({{"to":"/topics/bench","collapse_key":"type_a","notification":{{"body":"Cluster run","title":"{}","sound":"default"}}}})",
        title);
    std::string reply;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, ("Authorization: " + key).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    Sent sent;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &sent.status);
        const auto json = nlohmann::json::parse(reply, nullptr, false);
        if (sent.status == 200 && !json.is_discarded()) {
            sent.messageId = json["data"].value("message_id", "");
        }
    }
    curl_slist_free_all(headers);
    return sent;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--gateway-port") {
            options.gatewayPort = std::atoi(value);
        } else if (name == "--device-port") {
            options.devicePort = std::atoi(value);
        } else if (name == "--count") {
            options.count = std::atoi(value);
        } else if (name == "--device-id") {
            options.deviceId = value;
        } else if (name == "--wait-ms") {
            options.waitMs = std::atoi(value);
        } else if (name == "--round") {
            options.round = value;
        } else if (name == "--expect") {
            options.expect = std::atoi(value);
        } else {
            return false;
        }
    }
    if (options.deviceId.empty()) {
        options.deviceId = fmt::format("keyfinch-bench-device-{}", options.devicePort);
    }
    return options.gatewayPort > 0 && options.devicePort > 0 && options.count >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const char* key = std::getenv("KEYFINCH_PUSH_SERVER_KEY");
    if (!ParseOptions(argc, argv, options) || key == nullptr) {
        fmt::print(
            stderr,
            "usage: push_cluster --gateway-port G --device-port D --count N [--device-id ID] [--wait-ms MS]\n"
            "                    [--round TAG] [--expect E]\n"
            "       (KEYFINCH_PUSH_SERVER_KEY in the environment)\n");
        return 2;
    }
    mosquitto_lib_init();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Inbox inbox;
    const auto fresh = fmt::format("{:x}", std::chrono::steady_clock::now().time_since_epoch().count());
    inbox.round = (options.round.empty() ? fresh : options.round) + " push ";
    mosquitto* device = mosquitto_new(options.deviceId.c_str(), false, &inbox);
    mosquitto_int_option(device, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(device, OnConnect);
    mosquitto_subscribe_callback_set(device, OnSubscribe);
    mosquitto_message_callback_set(device, OnMessage);
    mosquitto_connect_async(device, "127.0.0.1", options.devicePort, 30);
    mosquitto_loop_start(device);
    {
        std::unique_lock lock(inbox.lock);
        if (!inbox.changed.wait_for(lock, std::chrono::seconds(10), [&] { return inbox.subscribed; })) {
            fmt::print(stderr, "the device could not subscribe on port {} (connected: {})\n",
                       options.devicePort, inbox.connected);
            return 1;
        }
    }

    CURL* curl = curl_easy_init();
    std::set<std::string> accepted;
    int refused = 0;
    for (int i = 0; i < options.count; ++i) {
        const Sent sent = PostPush(curl, options.gatewayPort, key, inbox.round + std::to_string(i));
        if (sent.status == 200 && !sent.messageId.empty()) {
            accepted.insert(sent.messageId);
        } else {
            ++refused;
        }
    }
    curl_easy_cleanup(curl);

    int received = 0;
    int unreported = 0;
    {
        std::unique_lock lock(inbox.lock);
        inbox.changed.wait_for(lock, std::chrono::milliseconds(options.waitMs), [&] {
            if (static_cast<int>(inbox.ids.size()) < options.expect) {
                return false;
            }
            for (const auto& id : accepted) {
                if (!inbox.ids.count(id)) {
                    return false;
                }
            }
            return true;
        });
        for (const auto& id : inbox.ids) {
            // Listening only: every push of the earlier round counts as received.
            (options.count == 0 || accepted.count(id) ? received : unreported) += 1;
        }
    }
    mosquitto_disconnect(device);
    mosquitto_loop_stop(device, false);
    mosquitto_destroy(device);
    mosquitto_lib_cleanup();
    const int missing = (options.count == 0 ? options.expect : static_cast<int>(accepted.size())) - received;
    fmt::print("sent={} accepted={} refused={} received={} missing={} unreported={}\n", options.count,
               accepted.size(), refused, received, missing, unreported);
    return 0;
}
