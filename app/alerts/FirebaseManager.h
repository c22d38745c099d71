#pragma once
// A stand-alone listener of the push client: when it first starts it runs the dependency check
// and, once the client can be used, starts it and registers its own token and message handlers,
// which only log (the token, and the sender of each message). It joins no topic and touches no
// saved data; beside the controller both run for every token and message. Optional on a screen.
// Main thread only.
#include <string>

#include "engine/core/Component.h"
#include "platform/push/PushClient.h"

namespace kf {

class Log;

class FirebaseManager final : public engine::Component {
public:
    void OnTokenReceived(const std::string& token);
    void OnMessageReceived(const platform::PushMessage& message);

    // Set by whoever places it; Awake checks them.
    platform::PushClient* client = nullptr;
    Log* log = nullptr;

    // True once the check succeeded and the handlers are registered.
    bool firebaseReady = false;
    std::string token;

protected:
    void Awake() override;
    void Start() override;
};

}  // namespace kf
