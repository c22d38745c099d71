#pragma once
// A push client handed to one screen at a time over a client that lives for the whole process.
// The screen registers handlers and starts checks on it; Reset (when the screen is rebuilt) drops
// them all, so the process-wide client never calls into a screen that is gone, and a check
// started by the old screen never completes into the new one. A handler added after the token
// is known is told the token in the next Poll, as the first screen's was. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/push/PushClient.h"

namespace platform {

class ScopedPushClient final : public PushClient {
public:
    // `inner` must outlive this client.
    explicit ScopedPushClient(PushClient& inner) : inner_(inner) {}

    // Forgets every handler and every check not yet completed.
    void Reset();

    void CheckDependencies(std::function<void(PushDependencyStatus)> done) override;
    void Initialise() override { inner_.Initialise(); }
    void SetTokenRegistrationOnInit(bool enabled) override { inner_.SetTokenRegistrationOnInit(enabled); }
    void AddTokenHandler(std::function<void(const std::string&)> handler) override;
    void AddMessageHandler(std::function<void(const PushMessage&)> handler) override;
    void Subscribe(const std::string& topic) override { inner_.Subscribe(topic); }
    void Unsubscribe(const std::string& topic) override { inner_.Unsubscribe(topic); }
    void Poll() override;

private:
    void Forward();    // registers the two forwarders on inner_ once
    void TellToken();  // the handlers not yet told the current token
    void TokenArrived(const std::string& token);
    void MessageArrived(const PushMessage& message);

    PushClient& inner_;
    unsigned generation_ = 0;
    bool forwarding_ = false;  // the two forwarders are registered on inner_
    std::optional<std::string> token_;
    std::vector<std::function<void(const std::string&)>> tokenHandlers_;
    std::size_t tokenTold_ = 0;  // handlers told the current token
    std::vector<std::function<void(const PushMessage&)>> messageHandlers_;
};

}  // namespace platform
