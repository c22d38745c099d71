#pragma once
// A back end with a desktop window: the scene draws into the same off-screen surface as headless,
// and Present copies it into the window. Mouse, wheel, Escape (as the back key), text input,
// focus changes and closing the window become BackendEvents. Starts and stops SDL's video
// subsystem; one per process; main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "engine/backend/Backend.h"

namespace engine {

class SdlWindowBackend final : public Backend {
public:
    static common::Result<std::unique_ptr<SdlWindowBackend>> Create(const BackendSettings& settings);
    ~SdlWindowBackend() override;

    std::vector<BackendEvent> PollEvents() override;
    void Present() override;
    bool WaitForEvent(double seconds) override;
    SDL_Window* Window() const { return window_.get(); }

private:
    SdlWindowBackend() = default;
    PixelPoint ToSurface(int x, int y) const;
    void Translate(const SDL_Event& e, std::vector<BackendEvent>& events) const;

    bool videoStarted_ = false;
    WindowPtr window_;
    std::optional<SDL_Event> waited_;  // taken off SDL's queue by WaitForEvent, not yet polled
};

}  // namespace engine
