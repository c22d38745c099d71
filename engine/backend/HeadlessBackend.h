#pragma once
// A back end without a window: the scene draws into an off-screen surface when asked, and input
// comes only from what the caller queues (the scripted driver, tests). Does not start SDL's video
// subsystem, so it runs with no display. Main thread only.
#include <memory>
#include <vector>

#include "engine/backend/Backend.h"

namespace engine {

class HeadlessBackend final : public Backend {
public:
    static common::Result<std::unique_ptr<HeadlessBackend>> Create(const BackendSettings& settings);

    std::vector<BackendEvent> PollEvents() override;
    void Present() override;
    bool WaitForEvent(double seconds) override;
    // Queues an event for the next PollEvents.
    void Queue(BackendEvent event);
    // How many frames were presented so far.
    int PresentCount() const { return presentCount_; }

private:
    HeadlessBackend() = default;

    std::vector<BackendEvent> queued_;
    int presentCount_ = 0;
};

}  // namespace engine
