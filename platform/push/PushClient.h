#pragma once
// The device's push-messaging client with topics, as the app sees it: a dependency check, a
// registration token, subscribe and unsubscribe by topic name, and token and message events.
// Everything the app is told arrives on the main thread, from inside Poll(), which the app calls
// once per frame; all operations are called from the main thread too.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class PushDependencyStatus {
    Available,           // the client can be used
    LibraryUnavailable,  // the messaging library could not start
    NotConfigured,       // no (usable) broker address in the configuration
};

std::string_view PushDependencyStatusName(PushDependencyStatus status);

struct PushMessage {
    std::string messageId;
    std::string from;  // "/topics/" and the topic name
    std::string title;
    std::string body;
    // True only for a message delivered because the user tapped its system notification.
    bool opened = false;
};

class PushClient {
public:
    virtual ~PushClient() = default;

    // Starts the check; `done` runs in a later Poll with its result. Whether the broker can be
    // reached right now is not part of it: the client keeps trying in the background.
    virtual void CheckDependencies(std::function<void(PushDependencyStatus)> done) = 0;
    // Gets the client going (connects in the background); later calls do nothing.
    virtual void Initialise() = 0;
    // With registration on, an initialised client announces its token to the token handlers.
    virtual void SetTokenRegistrationOnInit(bool enabled) = 0;
    virtual void AddTokenHandler(std::function<void(const std::string& token)> handler) = 0;
    virtual void AddMessageHandler(std::function<void(const PushMessage& message)> handler) = 0;
    // Joins or leaves a topic; the client remembers the wish and carries it out whenever it is
    // connected. No outcome is reported.
    virtual void Subscribe(const std::string& topic) = 0;
    virtual void Unsubscribe(const std::string& topic) = 0;
    // Runs the completions and events that came in since the last call.
    virtual void Poll() = 0;
};

}  // namespace platform
