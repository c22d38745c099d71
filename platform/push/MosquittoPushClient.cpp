/*
 * Keeps one MQTT session per installation and brings its messages to the app's handlers.
 * Initialise loads the state file, then starts the link under the stored client id; from there the
 * link's events fill the inbox, and OnConnected sends the remembered topic wishes. Poll, on the
 * main thread, runs finished checks, announces the token and passes the inbox through Deliver,
 * which filters and then calls the handlers. Changes to the state are written back by SaveState,
 * whose callers hold the lock.
 */
#include "platform/push/MosquittoPushClient.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/push/PushPayload.h"

namespace platform {
namespace {

constexpr std::string_view kTopicRoot = "keyfinch/topics/";
constexpr std::size_t kSeenIds = 64;

// Three characters of prefix and 20 hex digits of 4 random bits each make 23 characters, a length
// that every MQTT 3.1.1 broker must accept.
std::string NewClientId() {
    std::random_device random;
    std::string id = "kf-";
    constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        id += kDigits[random() & 0xfu];
    }
    return id;
}

// An id from the state file is kept only if it passes this test, as the 23-character ids of
// NewClientId do. The cast matters because isalnum is undefined for negative char values.
bool UsableClientId(const std::string& id) {
    return id.size() >= 4 && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
           });
}

std::string MqttTopic(const std::string& topic) {
    return std::string(kTopicRoot) + topic;
}

}  // namespace

std::string_view PushDependencyStatusName(PushDependencyStatus status) {
    switch (status) {
        case PushDependencyStatus::Available:
            return "Available";
        case PushDependencyStatus::LibraryUnavailable:
            return "UnavailableLibrary";
        case PushDependencyStatus::NotConfigured:
            return "UnavailableNoBrokerConfigured";
    }
    return "UnavailableOther";
}

MosquittoPushClient::MosquittoPushClient(MosquittoPushOptions options) : options_(std::move(options)) {}

MosquittoPushClient::~MosquittoPushClient() {
    // The link's events capture this and reach the lock, the state and the inbox, so it is stopped
    // while they still exist.
    if (link_) {
        link_->Stop();
    }
}

void MosquittoPushClient::CheckDependencies(std::function<void(PushDependencyStatus)> done) {
    PushDependencyStatus status = PushDependencyStatus::Available;
    if (!common::MosquittoLibraryReady()) {
        status = PushDependencyStatus::LibraryUnavailable;
    } else if (options_.brokerUrl.empty() || !common::ParseBrokerUrl(options_.brokerUrl).ok() ||
               options_.dataDir.empty()) {
        status = PushDependencyStatus::NotConfigured;
    }
    // Queued even though the status is already known, so that the callback runs from Poll and not
    // inside this call.
    completions_.push_back([done = std::move(done), status] { done(status); });
}

void MosquittoPushClient::Initialise() {
    if (initialised_) {
        return;
    }
    auto broker = common::ParseBrokerUrl(options_.brokerUrl);
    // The flag is still false here, so a later call can try again.
    if (!broker.ok()) {
        spdlog::warn("push client not started: {}", broker.error());
        return;
    }
    initialised_ = true;
    // Must come before the link is built, which takes its client id from the state; the broker's
    // persistent session belongs to that id.
    LoadState();
    common::MqttLinkOptions link;
    link.broker = broker.value();
    link.clientId = state_.clientId;
    link.cleanSession = false;
    link.caFile = options_.caFile;
    link.firstRetry = options_.firstRetry;
    link.lastRetry = options_.lastRetry;
    common::MqttLinkEvents events;
    events.connected = [this] { OnConnected(); };
    events.message = [this](const std::string& topic, const std::string& payload) {
        std::lock_guard lock(lock_);
        inbox_.push_back(Incoming{topic, payload});
    };
    events.warning = [](const std::string& line) { spdlog::warn("push client: {}", line); };
    link_ = std::make_unique<common::MqttLink>(std::move(link), std::move(events));
    if (auto started = link_->Start(); !started.ok()) {
        spdlog::warn("push client not started: {}", started.error());
    }
}

void MosquittoPushClient::SetTokenRegistrationOnInit(bool enabled) {
    // Kept in the state file like the rest: a setting of the installation, not of one run.
    registerToken_ = enabled;
    std::lock_guard lock(lock_);
    state_.registerToken = enabled;
    if (initialised_) {
        SaveState();
    }
}

void MosquittoPushClient::AddTokenHandler(std::function<void(const std::string&)> handler) {
    tokenHandlers_.push_back(std::move(handler));
}

void MosquittoPushClient::AddMessageHandler(std::function<void(const PushMessage&)> handler) {
    messageHandlers_.push_back(std::move(handler));
}

void MosquittoPushClient::Subscribe(const std::string& topic) {
    std::lock_guard lock(lock_);
    // A topic is in at most one of the two sets. One that was waiting in left is therefore new to
    // topics, and the insertion alone tells whether there is anything to save. Before Initialise
    // nothing is written; LoadState merges the wish with the file later.
    state_.left.erase(topic);
    if (state_.topics.insert(topic).second && initialised_) {
        SaveState();
    }
    if (link_ && link_->Connected()) {
        (void)link_->Subscribe(MqttTopic(topic), 1);
    }
}

void MosquittoPushClient::Unsubscribe(const std::string& topic) {
    std::lock_guard lock(lock_);
    state_.topics.erase(topic);
    // Also when not known as wanted: the broker's session may still hold it from an earlier run.
    state_.left.insert(topic);
    if (initialised_) {
        SaveState();
    }
    if (link_ && link_->Connected()) {
        (void)link_->Unsubscribe(MqttTopic(topic));
    }
}

bool MosquittoPushClient::Connected() const {
    return link_ && link_->Connected();
}

void MosquittoPushClient::Poll() {
    if (!completions_.empty()) {
        // Moved out first, so a callback that starts another check queues it for the next Poll
        // instead of changing the vector being walked.
        auto ready = std::move(completions_);
        completions_.clear();
        for (auto& completion : ready) {
            completion();
        }
    }
    if (initialised_ && registerToken_ && tokenAnnounced_ < tokenHandlers_.size()) {
        // With two handlers told and a third added since, from is 2 and only the handler at index
        // 2 is called.
        const std::size_t from = tokenAnnounced_;
        tokenAnnounced_ = tokenHandlers_.size();
        for (std::size_t i = from; i < tokenAnnounced_; ++i) {
            tokenHandlers_[i](state_.clientId);
        }
    }
    // Deliver takes the lock itself and std::mutex is not recursive, so the inbox is first swapped
    // into a local queue; the network thread can go on queueing meanwhile.
    std::deque<Incoming> arrived;
    {
        std::lock_guard lock(lock_);
        arrived.swap(inbox_);
    }
    for (const auto& incoming : arrived) {
        Deliver(incoming);
    }
}

void MosquittoPushClient::OnConnected() {
    std::lock_guard lock(lock_);
    for (const auto& topic : state_.left) {
        (void)link_->Unsubscribe(MqttTopic(topic));
    }
    for (const auto& topic : state_.topics) {
        (void)link_->Subscribe(MqttTopic(topic), 1);
    }
    // Wanted topics are sent again at each connection; departures are dropped from the state once
    // sent from here.
    if (!state_.left.empty()) {
        state_.left.clear();
        SaveState();
    }
}

void MosquittoPushClient::Deliver(const Incoming& incoming) {
    if (!incoming.topic.starts_with(kTopicRoot)) {
        return;
    }
    const std::string topic = incoming.topic.substr(kTopicRoot.size());
    auto decoded = DecodePushPayload(topic, incoming.payload);
    if (!decoded) {
        spdlog::warn("push client: a message on {} that is not a JSON object was dropped", topic);
        return;
    }
    PushMessage message = std::move(decoded).value();
    {
        std::lock_guard lock(lock_);
        // Left since it was sent: the broker may still hand over what it had queued.
        if (!state_.topics.contains(topic)) {
            return;
        }
        // A message without an id cannot be recognised as a repeat, so it skips this check.
        if (!message.messageId.empty()) {
            if (std::find(state_.seen.begin(), state_.seen.end(), message.messageId) != state_.seen.end()) {
                return;  // a repeat
            }
            state_.seen.push_back(message.messageId);
            // The 65th id pushes out the oldest. This is a loop because a loaded file may hold
            // more than 64.
            while (state_.seen.size() > kSeenIds) {
                state_.seen.pop_front();
            }
            SaveState();
        }
    }
    // Called without the lock, so a handler may itself call Subscribe or Unsubscribe.
    for (const auto& handler : messageHandlers_) {
        handler(message);
    }
}

void MosquittoPushClient::LoadState() {
    std::lock_guard lock(lock_);
    const auto path = options_.dataDir / kStateFile;
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    if (file) {
        text << file.rdbuf();
    }
    // A missing, empty or malformed file gives a discarded value instead of an exception;
    // is_object is false for it, so the reads below are skipped.
    const auto json = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    const auto texts = [&](const char* name, auto& out) {
        if (!json.is_object() || !json.contains(name) || !json[name].is_array()) {
            return;
        }
        for (const auto& item : json[name]) {
            if (item.is_string()) {
                out.insert(out.end(), item.get<std::string>());
            }
        }
    };
    std::string id;
    if (json.is_object() && json.contains("client_id") && json["client_id"].is_string()) {
        id = json["client_id"].get<std::string>();
    }
    // Topics asked for before the client started join the ones kept from earlier runs.
    std::set<std::string> topics;
    std::set<std::string> left;
    texts("topics", topics);
    texts("left", left);
    texts("seen", state_.seen);
    if (json.is_object() && json.contains("register_token") && json["register_token"].is_boolean()) {
        state_.registerToken = state_.registerToken || json["register_token"].get<bool>();
    }
    registerToken_ = state_.registerToken;
    // Wishes made in this run win over the file: a topic left before the start stays out of the
    // wanted set even if the file lists it there.
    for (const auto& topic : topics) {
        if (!state_.left.contains(topic)) {
            state_.topics.insert(topic);
        }
    }
    for (const auto& topic : left) {
        if (!state_.topics.contains(topic)) {
            state_.left.insert(topic);
        }
    }
    const bool fresh = !UsableClientId(id);
    state_.clientId = fresh ? NewClientId() : id;
    if (fresh && file) {
        spdlog::warn("push client: {} held no usable client id; this installation gets a new one",
                     path.string());
    }
    SaveState();
}

void MosquittoPushClient::SaveState() {
    nlohmann::json json;
    json["client_id"] = state_.clientId;
    json["topics"] = state_.topics;
    json["left"] = state_.left;
    json["seen"] = state_.seen;
    json["register_token"] = state_.registerToken;
    const auto path = options_.dataDir / kStateFile;
    // Written beside the real file and renamed over it, so a run that ends midway leaves the old
    // state in place. The inner scope closes the stream before the rename.
    const auto temporary = options_.dataDir / (std::string(kStateFile) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << json.dump();
        if (!out) {
            spdlog::warn("push client: cannot write {}", temporary.string());
            return;
        }
    }
    // Done before the rename because the file holds the client id, which is also the registration
    // token.
    std::error_code error;
    std::filesystem::permissions(
        temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
    std::filesystem::rename(temporary, path, error);
    if (error) {
        spdlog::warn("push client: cannot replace {}: {}", path.string(), error.message());
    }
}

}  // namespace platform
