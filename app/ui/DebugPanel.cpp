/*
 * Copies six counters from the saved state into their labels on every Update, reading them through
 * the pointer each time, so a change made elsewhere shows at the next refresh without any
 * notification.
 */
#include "DebugPanel.h"

#include <cassert>
#include <string>

#include "app/model/SavedData.h"
#include "engine/ui/Label.h"

namespace kf {

// Update uses all of these pointers without a check, so the builder must have set them before
// Awake runs.
void DebugPanel::Awake() {
    assert(savedData != nullptr && timesPausedTMP != nullptr && timesResumedTMP != nullptr &&
           timesGotFocusTMP != nullptr && timesLostFocusTMP != nullptr && timesLaunchedTMP != nullptr &&
           timesNotifiedTMP != nullptr);
}

void DebugPanel::Update() {
    const auto show = [](engine::Label* label, const char* prefix, std::int32_t count) {
        label->SetText(prefix + std::to_string(count));
    };
    show(timesPausedTMP, "Times paused: ", savedData->timesPaused);
    show(timesResumedTMP, "Times resumed: ", savedData->timesResumed);
    show(timesGotFocusTMP, "Times got focus: ", savedData->timesGotFocus);
    show(timesLostFocusTMP, "Times lost focus: ", savedData->timesLostFocus);
    show(timesLaunchedTMP, "Times launched: ", savedData->timesLaunched);
    show(timesNotifiedTMP, "Times notified: ", savedData->timesNotified);
}

}  // namespace kf
