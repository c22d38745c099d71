/*
 * Stands between one inner client and the handlers of the current screen. A single pair of
 * forwarders is registered on the inner client, and they pass events to whatever handlers are in
 * the lists at that time. Reset raises generation_, which is how pending checks and running loops
 * notice that their screen has gone.
 */
#include "platform/push/ScopedPushClient.h"

namespace platform {

void ScopedPushClient::Reset() {
    ++generation_;
    tokenHandlers_.clear();
    tokenTold_ = 0;
    messageHandlers_.clear();
}

void ScopedPushClient::CheckDependencies(std::function<void(PushDependencyStatus)> done) {
    inner_.CheckDependencies(
        [this, generation = generation_, done = std::move(done)](PushDependencyStatus status) {
            // A check started at generation 3 finds 4 after a Reset, and its result is dropped.
            if (generation == generation_) {
                done(status);
            }
        });
}

void ScopedPushClient::Forward() {
    if (forwarding_) {
        return;
    }
    forwarding_ = true;
    inner_.AddTokenHandler([this](const std::string& token) { TokenArrived(token); });
    inner_.AddMessageHandler([this](const PushMessage& message) { MessageArrived(message); });
}

void ScopedPushClient::AddTokenHandler(std::function<void(const std::string&)> handler) {
    Forward();
    tokenHandlers_.push_back(std::move(handler));
}

void ScopedPushClient::AddMessageHandler(std::function<void(const PushMessage&)> handler) {
    Forward();
    messageHandlers_.push_back(std::move(handler));
}

void ScopedPushClient::Poll() {
    inner_.Poll();
    // Handlers added since the token came are told now.
    TellToken();
}

void ScopedPushClient::TellToken() {
    if (!token_) {
        return;
    }
    const std::string token = *token_;
    const unsigned generation = generation_;
    while (tokenTold_ < tokenHandlers_.size() && generation == generation_) {
        // The count moves on before the call, so a handler that leads back here is not told twice.
        tokenHandlers_[tokenTold_++](token);
    }
}

void ScopedPushClient::TokenArrived(const std::string& token) {
    token_ = token;
    // A new token starts the count again, so handlers told an earlier one hear this one too.
    tokenTold_ = 0;
    TellToken();
}

void ScopedPushClient::MessageArrived(const PushMessage& message) {
    // A handler may reset the screen (a reload); the handlers of the old one then stop here.
    const unsigned generation = generation_;
    for (std::size_t i = 0; i < messageHandlers_.size() && generation == generation_; ++i) {
        messageHandlers_[i](message);
    }
}

}  // namespace platform
