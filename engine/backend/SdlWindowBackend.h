#pragma once
// A back end with a desktop window: the scene draws into the same off-screen surface as headless,
// and Present copies it into the window. The window can be resized down to a minimum; the surface
// follows the window's size (a scene keeps its layout's shape with its camera), or, given a shape,
// takes the largest size of that shape that fits, centred with bars beside or above it. Mouse, wheel, Escape
// (as the back key), text input, focus changes and closing the window become BackendEvents. Starts and stops
// SDL's video subsystem; one per process; main thread only.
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
    void Raise() override;
    SDL_Window* Window() const { return window_.get(); }
    // The window's size now (what a next run may open with).
    PixelSize WindowSize() const;

    static constexpr PixelSize kMinimumSize{360, 640};
    // The largest `shape`-proportioned size within `window`, and where it sits in it.
    static PixelRect Letterbox(PixelSize shape, PixelSize window);
    // The top-left corner of a window of `window` size placed on a display's `usable` area
    // (within it as far as it fits).
    static PixelPoint PlaceOnDisplay(PixelRect usable, PixelSize window, WindowPlace place);

private:
    SdlWindowBackend() = default;
    PixelPoint ToSurface(int x, int y) const;
    // Where the surface goes in a window of that size.
    PixelRect Place(PixelSize window) const;
    // Follows a changed window size with a new surface; true when it changed.
    bool FitToWindow();
    void Translate(const SDL_Event& e, std::vector<BackendEvent>& events) const;

    bool videoStarted_ = false;
    WindowPtr window_;
    PixelSize shape_{};                // the proportions the surface keeps; none: the window's
    PixelRect placed_{};               // where the surface sits in the window
    std::optional<SDL_Event> waited_;  // taken off SDL's queue by WaitForEvent, not yet polled
};

}  // namespace engine
