#include "FirebaseManager.h"

#include <cassert>

#include "app/alerts/AlertTexts.h"
#include "app/model/Log.h"
#include "engine/core/Ref.h"

namespace kf {

void FirebaseManager::Awake() {
    assert(client != nullptr && log != nullptr && "FirebaseManager needs its push client and log");
}

void FirebaseManager::Start() {
    // The check completes in a later frame; a component destroyed by then is not called.
    client->CheckDependencies(
        [self = engine::Ref<FirebaseManager>(*this)](platform::PushDependencyStatus status) {
            if (self) {
                self->DependenciesChecked(status);
            }
        });
}

void FirebaseManager::DependenciesChecked(platform::PushDependencyStatus status) {
    if (status != platform::PushDependencyStatus::Available) {
        firebaseReady = false;
        log->Print(std::string(alert_texts::kDependenciesFailedLog) +
                   std::string(platform::PushDependencyStatusName(status)));
        return;
    }
    client->Initialise();
    firebaseReady = true;
    const engine::Ref<FirebaseManager> self(*this);
    client->AddTokenHandler([self](const std::string& received) {
        if (self) {
            self->OnTokenReceived(received);
        }
    });
    client->AddMessageHandler([self](const platform::PushMessage& message) {
        if (self) {
            self->OnMessageReceived(message);
        }
    });
}

void FirebaseManager::OnTokenReceived(const std::string& received) {
    token = received;
    log->Print(std::string(alert_texts::kTokenLog) + received);
}

void FirebaseManager::OnMessageReceived(const platform::PushMessage& message) {
    log->Print(std::string(alert_texts::kMessageFromLog) + message.from);
}

}  // namespace kf
