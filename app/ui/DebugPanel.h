#pragma once
// The counters of the saved state, for whoever looks after the app: six labels refreshed every
// frame with how often the app was paused, resumed, focused, left, launched and notified. Shown in
// the user guide when debug logging is on. Main thread only.
#include "engine/core/Component.h"

namespace engine {
class Label;
}

namespace kf {

struct SavedData;

class DebugPanel final : public engine::Component {
public:
    const SavedData* savedData = nullptr;  // set by the builder
    engine::Label* timesPausedTMP = nullptr;
    engine::Label* timesResumedTMP = nullptr;
    engine::Label* timesGotFocusTMP = nullptr;
    engine::Label* timesLostFocusTMP = nullptr;
    engine::Label* timesLaunchedTMP = nullptr;
    engine::Label* timesNotifiedTMP = nullptr;

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace kf
