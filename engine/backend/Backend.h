#pragma once
// What the scene needs from the place it runs in: the frame's input events, a painter for an
// off-screen 32-bit surface, presenting that surface, and screenshots. Both implementations
// (HeadlessBackend, SdlWindowBackend) draw into the same kind of surface with the same painter,
// so the scene cannot tell which one it runs on and both give the same pixels. Created by the
// program's entry point, shut down by its destructor; main thread only.
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Result.h"
#include "engine/core/Input.h"
#include "engine/gfx/Painter.h"
#include "engine/gfx/PixelRect.h"
#include "engine/gfx/SdlHandles.h"

namespace engine {

enum class BackendEventKind {
    PointerDown,
    PointerUp,
    PointerMove,
    Wheel,  // `wheel` notches, positive when the wheel turns away from the user (scrolls up)
    Back,   // the Android back key; Escape on a desktop
    Backspace,
    Enter,
    Text,  // typed text in `text`, UTF-8
    Key,   // an editing key or shortcut in `key`
    FocusGained,
    FocusLost,
    Exposed,  // the window's pixels were lost or resized: show the last frame again
    Quit,
};

struct BackendEvent {
    BackendEventKind kind = BackendEventKind::PointerMove;
    PixelPoint position;  // pointer events: where, in surface pixels
    float wheel = 0;
    std::string text;
    KeyPress key;
};

// Where a window opens on the display: centred, or centred in its left or right half (two
// windows of one kind side by side).
enum class WindowPlace { Centre, LeftHalf, RightHalf };

struct BackendSettings {
    PixelSize size{540, 960};
    std::string title = "Keyfinch";
    WindowPlace place = WindowPlace::Centre;
    // A window's surface keeps these proportions within any window size (letterboxed); none: it
    // follows the window.
    PixelSize shape{0, 0};
};

class Backend {
public:
    virtual ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Starts a frame: everything that happened since the last call, in order.
    virtual std::vector<BackendEvent> PollEvents() = 0;
    // Shows what was drawn (nothing to show when headless).
    virtual void Present() = 0;
    // Sleeps until an event arrives or `seconds` pass; the event stays for the next PollEvents.
    // False when the time ran out. Headless has nothing to wait for and returns at once.
    virtual bool WaitForEvent(double seconds) = 0;
    // Brings the window in front of the others and out of its minimised state; headless, it only
    // counts the requests.
    virtual void Raise() { ++raised_; }
    int RaiseCount() const { return raised_; }

    PixelSize Size() const { return size_; }
    // The painter of the off-screen surface, with a new frame begun.
    Painter& BeginDraw();
    Painter& GetPainter() { return *painter_; }
    SDL_Surface* Surface() const { return surface_.get(); }
    // Writes the surface as drawn so far to a PNG file.
    common::Status SaveScreenshot(const std::string& path);

protected:
    Backend() = default;
    common::Status CreateTarget(PixelSize size);

private:
    int raised_ = 0;
    PixelSize size_;
    SurfacePtr surface_;
    std::unique_ptr<Painter> painter_;
};

}  // namespace engine
