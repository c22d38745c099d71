/*
 * Shows the off-screen surface in a resizable SDL window and turns SDL's events into back-end
 * events. Create starts the video subsystem, opens the window and makes a surface to fit it;
 * PollEvents then refits that surface whenever the window has changed, and Present copies it to
 * the window. The rectangle placed_ ties these together: it says where in the window the surface
 * appears, so Present uses it to place the picture and ToSurface uses it to map pointer positions
 * back. It must therefore change together with the surface.
 */
#include "engine/backend/SdlWindowBackend.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "engine/core/Camera.h"

namespace engine {

namespace {

// Video drivers SDL falls back to when it finds no display: they open "windows" nobody can see.
constexpr std::array<std::string_view, 3> kHiddenDrivers = {"offscreen", "dummy", "evdev"};

// A hidden driver is fine when asked for by name (SDL_VIDEODRIVER, or the hint in tests); reached
// as a fallback it means there is no display.
bool FellBackToHiddenDriver(const char* name) {
    if (name == nullptr) {
        return true;
    }
    const std::string_view driver(name);
    if (std::find(kHiddenDrivers.begin(), kHiddenDrivers.end(), driver) == kHiddenDrivers.end()) {
        return false;
    }
    // The hint may be a list such as "x11,dummy", so a driver counts as asked for when its name
    // occurs anywhere in it.
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return requested == nullptr || std::string_view(requested).find(driver) == std::string_view::npos;
}

// Leaves `key` at its default; the caller fills it in for Key events.
BackendEvent Event(BackendEventKind kind, PixelPoint position = {}, float wheel = 0, std::string text = {}) {
    BackendEvent event;
    event.kind = kind;
    event.position = position;
    event.wheel = wheel;
    event.text = std::move(text);
    return event;
}

// The keys an input field edits with; letters only as Ctrl shortcuts (plain letters come as text).
std::optional<KeyPress> EditingKey(const SDL_Keysym& keysym) {
    KeyModifiers modifiers = KeyModifiers::None;
    if ((keysym.mod & KMOD_SHIFT) != 0) {
        modifiers = modifiers | KeyModifiers::Shift;
    }
    // Ctrl and the GUI key both become Command, so shortcuts work with either.
    bool command = (keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
    if (command) {
        modifiers = modifiers | KeyModifiers::Command;
    }
    auto press = [modifiers](Key key) { return std::optional<KeyPress>(KeyPress{key, modifiers}); };
    // These keys are reported with or without modifiers: Shift+Left gives Left with Shift, which
    // lets the receiver tell it from a plain Left.
    switch (keysym.sym) {
        case SDLK_LEFT:
            return press(Key::Left);
        case SDLK_RIGHT:
            return press(Key::Right);
        case SDLK_UP:
            return press(Key::Up);
        case SDLK_DOWN:
            return press(Key::Down);
        case SDLK_HOME:
            return press(Key::Home);
        case SDLK_END:
            return press(Key::End);
        case SDLK_DELETE:
            return press(Key::Delete);
        case SDLK_TAB:
            return press(Key::Tab);
        default:
            break;
    }
    if (!command) {
        return std::nullopt;
    }
    switch (keysym.sym) {
        case SDLK_a:
            return press(Key::A);
        case SDLK_c:
            return press(Key::C);
        case SDLK_v:
            return press(Key::V);
        case SDLK_x:
            return press(Key::X);
        case SDLK_q:
            return press(Key::Q);
        default:
            return std::nullopt;
    }
}

}  // namespace

// On a usable area of 1920x1040 at the origin, a 540x960 window gets x = (960 - 540) / 2 = 210 in
// the left half and 960 + 210 = 1170 in the right, with y = 40 in both.
PixelPoint SdlWindowBackend::PlaceOnDisplay(PixelRect usable, PixelSize window, WindowPlace place) {
    const float width = static_cast<float>(window.w);
    const float height = static_cast<float>(window.h);
    float left = usable.x;
    float room = usable.w;
    if (place != WindowPlace::Centre) {
        room = usable.w / 2;
        left = place == WindowPlace::LeftHalf ? usable.x : usable.x + room;
    }
    // Centred in its part; a window wider than its half keeps to the display's edge on its side.
    float x = left + (room - width) / 2;
    // A 1200 wide window would start at -120 on the left and is moved to 0; on the right it would
    // start at 840 and is moved to 1920 - 1200 = 720.
    if (place == WindowPlace::LeftHalf) {
        x = std::max(usable.x, x);
    } else if (place == WindowPlace::RightHalf) {
        x = std::min(usable.Right() - width, x);
    }
    // A window taller than the usable area starts at its top, so the overflow is at the bottom.
    const float y = usable.y + std::max(0.0F, (usable.h - height) / 2);
    return {std::round(x), std::round(y)};
}

// The half-built back end is owned from the start, so each early error return runs the destructor,
// which undoes just what was started.
common::Result<std::unique_ptr<SdlWindowBackend>> SdlWindowBackend::Create(const BackendSettings& settings) {
    std::unique_ptr<SdlWindowBackend> backend{new SdlWindowBackend()};
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return common::Error{fmt::format("cannot start the video subsystem: {}", SDL_GetError())};
    }
    // Set right after the start succeeds, since the destructor gives the subsystems back only when
    // this is true.
    backend->videoStarted_ = true;
    // Checked before opening a window, because a hidden driver would open one successfully and the
    // program would run unseen.
    if (const char* driver = SDL_GetCurrentVideoDriver(); FellBackToHiddenDriver(driver)) {
        return common::Error{
            fmt::format("no display to open a window on (SDL's video driver is \"{}\"); "
                        "set DISPLAY or WAYLAND_DISPLAY",
                        driver != nullptr ? driver : "none")};
    }
    // SDL does the centring itself; these values also stay in use when the display's bounds cannot
    // be read.
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    if (SDL_Rect usable;
        settings.place != WindowPlace::Centre && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        const PixelPoint corner = PlaceOnDisplay({static_cast<float>(usable.x), static_cast<float>(usable.y),
                                                  static_cast<float>(usable.w), static_cast<float>(usable.h)},
                                                 settings.size, settings.place);
        x = static_cast<int>(corner.x);
        y = static_cast<int>(corner.y);
    }
    backend->window_.reset(SDL_CreateWindow(settings.title.c_str(), x, y, settings.size.w, settings.size.h,
                                            SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE));
    if (!backend->window_) {
        return common::Error{fmt::format("cannot open a window: {}", SDL_GetError())};
    }
    // The minimum never exceeds the requested size, so a window asked to be smaller than
    // kMinimumSize is not forced to grow.
    SDL_SetWindowMinimumSize(backend->window_.get(), std::min(kMinimumSize.w, settings.size.w),
                             std::min(kMinimumSize.h, settings.size.h));
    // Must precede Place, which reads shape_ to choose between letterboxing and filling the
    // window.
    backend->shape_ = settings.shape;
    // Computed from the requested size; if the window really opened at another one, the first
    // PollEvents corrects it through FitToWindow.
    backend->placed_ = backend->Place(settings.size);
    const PixelSize drawn{static_cast<int>(backend->placed_.w), static_cast<int>(backend->placed_.h)};
    if (auto status = backend->CreateTarget(drawn); !status) {
        return common::Error{status.error()};
    }
    // Typed characters arrive as SDL_TEXTINPUT events only while text input is on.
    SDL_StartTextInput();
    return backend;
}

// The window has to go before the video subsystem it belongs to. SDL counts subsystem starts, so
// the flags here must match those in Create.
SdlWindowBackend::~SdlWindowBackend() {
    window_.reset();
    if (videoStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
}

PixelSize SdlWindowBackend::WindowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    return {w, h};
}

PixelRect SdlWindowBackend::Letterbox(PixelSize shape, PixelSize window) {
    const Rect placed = Camera::Letterbox({static_cast<float>(shape.w), static_cast<float>(shape.h)},
                                          {static_cast<float>(window.w), static_cast<float>(window.h)});
    return {placed.x, placed.y, placed.width, placed.height};
}

// A shape with a zero or negative side means no fixed proportions. The surface then fills the
// window, at least 1x1 so that its size stays positive.
PixelRect SdlWindowBackend::Place(PixelSize window) const {
    if (shape_.w > 0 && shape_.h > 0) {
        return Letterbox(shape_, window);
    }
    return {0, 0, static_cast<float>(std::max(window.w, 1)), static_cast<float>(std::max(window.h, 1))};
}

// Returns true when the picture's place in the window changed, which PollEvents reports as
// Exposed.
bool SdlWindowBackend::FitToWindow() {
    const PixelRect placed = Place(WindowSize());
    if (placed.x == placed_.x && placed.y == placed_.y && placed.w == placed_.w && placed.h == placed_.h) {
        return false;
    }
    const PixelSize size{static_cast<int>(placed.w), static_cast<int>(placed.h)};
    // When only the bars grow, the surface keeps its size and content, and just placed_ moves.
    if (size.w != Size().w || size.h != Size().h) {
        // On failure placed_ stays as it was, so the next PollEvents sees the same difference and
        // tries again.
        if (const common::Status made = CreateTarget(size); !made) {
            return false;  // keeps drawing at the old size, scaled
        }
    }
    placed_ = placed;
    return true;
}

// Window points to surface pixels: through the letterbox, and the window's own scale (HiDPI).
PixelPoint SdlWindowBackend::ToSurface(int x, int y) const {
    // With the picture 540 wide at x = 80 and a surface of equal width, window x 100 becomes 20. A
    // point in the bars is not clamped: x 30 becomes -50, outside the surface.
    const PixelSize size = Size();
    const float sx = placed_.w > 0 ? static_cast<float>(size.w) / placed_.w : 1.0F;
    const float sy = placed_.h > 0 ? static_cast<float>(size.h) / placed_.h : 1.0F;
    return PixelPoint{(static_cast<float>(x) - placed_.x) * sx, (static_cast<float>(y) - placed_.y) * sy};
}

std::vector<BackendEvent> SdlWindowBackend::PollEvents() {
    std::vector<BackendEvent> events;
    // The event taken by WaitForEvent is older than those still in SDL's queue, so it goes first
    // to keep the order.
    if (waited_) {
        Translate(*waited_, events);
        waited_.reset();
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        Translate(e, events);
    }
    // Runs after the queue is drained, so a burst of resizes costs one new surface. The caller
    // handles the events after this returns and therefore already sees the new Size().
    if (FitToWindow()) {
        events.push_back(Event(BackendEventKind::Exposed));
    }
    return events;
}

void SdlWindowBackend::Raise() {
    // Keeps RaiseCount right for this back end too.
    Backend::Raise();
    SDL_RestoreWindow(window_.get());
    SDL_RaiseWindow(window_.get());
}

bool SdlWindowBackend::WaitForEvent(double seconds) {
    // An event is already held; waiting again could overwrite it and lose it.
    if (waited_) {
        return true;
    }
    // Rounded up, so that a wait for a due time does not wake just before it.
    const double ms = std::ceil(std::clamp(seconds, 0.0, 3600.0) * 1000.0);
    SDL_Event e;
    // SDL removes the event it returns from its queue, hence the copy in waited_. The clamp to an
    // hour keeps the milliseconds within an int, and a wait of 0.0101 s becomes 11 ms.
    if (SDL_WaitEventTimeout(&e, static_cast<int>(ms)) == 0) {
        return false;
    }
    waited_ = e;
    return true;
}

// Appends at most one back-end event for each SDL event; kinds without a case are dropped.
void SdlWindowBackend::Translate(const SDL_Event& e, std::vector<BackendEvent>& events) const {
    switch (e.type) {
        case SDL_QUIT:
            events.push_back(Event(BackendEventKind::Quit));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Other mouse buttons produce nothing, so a right click does not act as a press.
            if (e.button.button == SDL_BUTTON_LEFT) {
                events.push_back(Event(e.type == SDL_MOUSEBUTTONDOWN ? BackendEventKind::PointerDown
                                                                     : BackendEventKind::PointerUp,
                                       ToSurface(e.button.x, e.button.y)));
            }
            break;
        case SDL_MOUSEMOTION:
            events.push_back(Event(BackendEventKind::PointerMove, ToSurface(e.motion.x, e.motion.y)));
            break;
        case SDL_MOUSEWHEEL: {
            // Where the pointer was when the wheel turned, not where it is now.
            float notches = e.wheel.preciseY;
            // With the direction flipped, SDL reports the opposite sign; negating it restores the
            // rule that positive means away from the user.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                notches = -notches;
            }
            events.push_back(
                Event(BackendEventKind::Wheel, ToSurface(e.wheel.mouseX, e.wheel.mouseY), notches));
            break;
        }
        case SDL_KEYDOWN:
            // Repeats of a held key are not filtered out, so holding Backspace or an arrow yields
            // a stream of events. The keys with an event kind of their own are matched first and
            // carry no modifiers.
            switch (e.key.keysym.sym) {
                case SDLK_ESCAPE:
                case SDLK_AC_BACK:
                    events.push_back(Event(BackendEventKind::Back));
                    break;
                case SDLK_BACKSPACE:
                    events.push_back(Event(BackendEventKind::Backspace));
                    break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    events.push_back(Event(BackendEventKind::Enter));
                    break;
                default:
                    if (std::optional<KeyPress> key = EditingKey(e.key.keysym)) {
                        BackendEvent event = Event(BackendEventKind::Key);
                        event.key = *key;
                        events.push_back(std::move(event));
                    }
                    break;
            }
            break;
        case SDL_TEXTINPUT:
            events.push_back(Event(BackendEventKind::Text, {}, 0, e.text.text));
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                events.push_back(Event(BackendEventKind::FocusGained));
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                events.push_back(Event(BackendEventKind::FocusLost));
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                       e.window.event == SDL_WINDOWEVENT_RESTORED) {
                // A resize may yield several of these, plus the one from PollEvents; that is
                // harmless to FrameLoop, which just sets a flag and compares sizes.
                events.push_back(Event(BackendEventKind::Exposed));
            }
            break;
        default:
            break;
    }
}

void SdlWindowBackend::Present() {
    // The painter is flushed before its surface is read below.
    GetPainter().Flush();
    // Fetched on each call because SDL invalidates the window's surface when the window is
    // resized.
    SDL_Surface* windowSurface = SDL_GetWindowSurface(window_.get());
    if (windowSurface == nullptr) {
        return;
    }
    SDL_Rect target{static_cast<int>(placed_.x), static_cast<int>(placed_.y), static_cast<int>(placed_.w),
                    static_cast<int>(placed_.h)};
    // The fill covers the whole window, and the picture is then copied over its middle. Without
    // bars the picture hides everything, so the fill is skipped.
    if (target.x > 0 || target.y > 0) {
        SDL_FillRect(windowSurface, nullptr, SDL_MapRGB(windowSurface->format, 0, 0, 0));  // the bars
    }
    // Equal sizes allow a plain copy, pixel for pixel; scaling is needed only when the surface and
    // its place in the window differ.
    if (target.w == Surface()->w && target.h == Surface()->h) {
        SDL_BlitSurface(Surface(), nullptr, windowSurface, &target);
    } else {
        SDL_BlitScaled(Surface(), nullptr, windowSurface, &target);
    }
    // The copies above change only SDL's window surface; this call puts it on the screen.
    SDL_UpdateWindowSurface(window_.get());
}

}  // namespace engine
