#pragma once
// The push client's start as every listener of it runs it: the dependency check, and when it ends,
// either the log line of a failed check (the listener stays not ready) or the client started, the
// listener marked ready and its token and message handlers registered. The client reports the end
// of the check from its Poll, on the main thread, so the flag and the handlers are only ever
// touched there. A listener destroyed in between is not called. Main thread only.
#include <functional>
#include <string>

#include "app/alerts/AlertTexts.h"
#include "app/model/Log.h"
#include "engine/core/Ref.h"
#include "platform/push/PushClient.h"

namespace kf {

// `Listener` is a component with a bool `firebaseReady` and OnTokenReceived(const std::string&)
// and OnMessageReceived(const platform::PushMessage&). `client` and `log` must outlive the check.
// `failed` runs after a failed check, with its status.
template <typename Listener>
void StartPushCheck(platform::PushClient& client, Log& log, Listener& listener,
                    std::function<void(platform::PushDependencyStatus)> failed = {}) {
    client.CheckDependencies([&client, &log, self = engine::Ref<Listener>(listener),
                              failed = std::move(failed)](platform::PushDependencyStatus status) {
        if (!self) {
            return;
        }
        if (status != platform::PushDependencyStatus::Available) {
            self->firebaseReady = false;
            log.Print(std::string(alert_texts::kDependenciesFailedLog) +
                      std::string(platform::PushDependencyStatusName(status)));
            if (failed) {
                failed(status);
            }
            return;
        }
        client.Initialise();
        self->firebaseReady = true;
        client.AddTokenHandler([self](const std::string& token) {
            if (self) {
                self->OnTokenReceived(token);
            }
        });
        client.AddMessageHandler([self](const platform::PushMessage& message) {
            if (self) {
                self->OnMessageReceived(message);
            }
        });
    });
}

}  // namespace kf
