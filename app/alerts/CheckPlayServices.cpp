/*
 * Runs the push client's dependency check once at start and logs the status if the client is not
 * available.
 */
#include "CheckPlayServices.h"

#include <cassert>
#include <string>

#include "app/alerts/AlertTexts.h"
#include "app/model/Log.h"

namespace kf {

void CheckPlayServices::Awake() {
    assert(client != nullptr && log != nullptr && "CheckPlayServices needs its push client and log");
}

void CheckPlayServices::Start() {
    // Captures the log pointer rather than this, so the callback does not depend on the component
    // still existing; the log must outlive the check.
    client->CheckDependencies([log = log](platform::PushDependencyStatus status) {
        if (status != platform::PushDependencyStatus::Available) {
            log->Print(std::string(alert_texts::kDependenciesFailedLog) +
                       std::string(platform::PushDependencyStatusName(status)));
        }
    });
}

}  // namespace kf
