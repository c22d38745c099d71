/*
 * Drives a scene from back-end events to presented pixels. RunUntilQuit calls RunFrame, which
 * applies queued input, steps the scene and then draws according to the policy. Under WhenChanged,
 * a fingerprint of the drawing decides whether the window is updated, and RestSeconds decides how
 * long the loop may sleep. The drawing paths share shown_, changing_ and exposed_, so anything
 * that draws outside DrawIfChanged has to keep shown_ honest.
 */
#include "engine/backend/FrameLoop.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/ui/SceneRenderer.h"

namespace engine {

FrameLoop::FrameLoop(Backend& backend, Scene& scene, TimeSource& time, FrameLoopSettings settings)
    : backend_(backend), scene_(scene), time_(time), settings_(settings) {
    scene_.GetScreen().SetSize(backend_.Size().w, backend_.Size().h);
}

// Applies the batch in arrival order. Pointer events carry their own position, so the pointer is
// moved before each press, release or scroll; otherwise the action would land where the pointer
// was before.
void FrameLoop::FeedEvents() {
    Input& input = scene_.GetInput();
    const std::vector<BackendEvent> events = backend_.PollEvents();
    for (const BackendEvent& event : events) {
        Vec2 at{event.position.x, event.position.y};
        switch (event.kind) {
            case BackendEventKind::PointerDown:
                input.MovePointer(at);
                input.PressPointer();
                break;
            case BackendEventKind::PointerUp:
                input.MovePointer(at);
                input.ReleasePointer();
                break;
            case BackendEventKind::PointerMove:
                input.MovePointer(at);
                break;
            case BackendEventKind::Wheel:
                input.MovePointer(at);
                input.Scroll(event.wheel);
                break;
            case BackendEventKind::Back:
                input.PressKey(Key::Back);
                break;
            case BackendEventKind::Backspace:
                input.PressKey(Key::Backspace);
                break;
            case BackendEventKind::Enter:
                input.PressKey(Key::Enter);
                break;
            case BackendEventKind::Text:
                input.TypeText(event.text);
                break;
            case BackendEventKind::Key:
                input.PressKey(event.key.key, event.key.modifiers);
                break;
            case BackendEventKind::FocusGained:
                // Focus goes to the scene itself, not through Input like the keys and pointer.
                scene_.SendApplicationFocus(true);
                break;
            case BackendEventKind::FocusLost:
                scene_.SendApplicationFocus(false);
                break;
            case BackendEventKind::Exposed:
                exposed_ = true;
                // A resized window brings a surface of another size; the canvases follow it.
                if (backend_.Size().w != scene_.GetScreen().Width() ||
                    backend_.Size().h != scene_.GetScreen().Height()) {
                    scene_.GetScreen().SetSize(backend_.Size().w, backend_.Size().h);
                }
                break;
            case BackendEventKind::Quit:
                // Only marks the loop as closed: the rest of the batch and this frame's step still
                // run, and RunUntilQuit stops at its next check.
                closed_ = true;
                break;
        }
    }
}

// Input comes before the step so the scene reacts to it in the same frame, and drawing comes last
// so it shows the stepped state.
void FrameLoop::RunFrame() {
    FeedEvents();
    scene_.Step(time_.NextFrameDelta());
    if (scene_.GetApplication().TakeRaiseRequest()) {
        backend_.Raise();
    }
    switch (settings_.draw) {
        case DrawPolicy::EveryFrame:
            Draw();
            backend_.Present();
            break;
        case DrawPolicy::WhenChanged:
            DrawIfChanged();
            break;
        case DrawPolicy::OnRequest:
            break;
    }
}

void FrameLoop::DrawIfChanged() {
    // While the screen keeps changing (a scroll, a slide), draw at once and learn from the drawing
    // itself whether it changed; on a screen at rest, look first and draw only if it differs.
    std::uint64_t fingerprint = 0;
    bool drawn = false;
    // Both branches feed the same comparison with shown_, so the two fingerprint modes must agree
    // for an unchanged picture. When a slide starts, the resting branch renders twice, once to
    // look and once to draw; the following frames render once, until one matches and changing_
    // falls back to false.
    if (changing_) {
        Painter& painter = backend_.BeginDraw();
        painter.BeginFingerprint(FingerprintMode::WhileDrawing);
        RenderScene(scene_, painter, settings_.background);
        fingerprint = painter.EndFingerprint();
        drawn = true;
    } else {
        Painter& painter = backend_.GetPainter();
        painter.BeginFingerprint(FingerprintMode::Only);
        RenderScene(scene_, painter, settings_.background);
        fingerprint = painter.EndFingerprint();
    }
    // An empty shown_ differs from every value, so the first frame and the first one after a
    // screenshot count as changed.
    changing_ = shown_ != fingerprint;
    if (changing_) {
        if (!drawn) {
            Draw();
        }
        shown_ = fingerprint;
        exposed_ = true;
    }
    // Reached with exposed_ set but nothing changed, this shows the surface again without
    // redrawing it.
    if (exposed_) {
        backend_.Present();
        exposed_ = false;
    }
}

// Zero tells RunUntilQuit to pace by frame rate instead of waiting for an event.
double FrameLoop::RestSeconds() const {
    if (closed_) {
        return 0;
    }
    const FrameWake wake = scene_.NextWake();
    if (wake.nextFrame) {
        return 0;
    }
    double seconds = wake.seconds;
    if (settings_.wakeEachSecond) {
        // A little past the second, so that a clock read then shows the new one.
        constexpr double kPastTheSecond = 0.002;
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        const auto intoSecond = sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch);
        // At 0.25 s into a second this caps the rest at 1 - 0.25 + 0.002 = 0.752 s; an earlier
        // scene wake still wins.
        seconds = std::min(seconds, 1.0 - std::chrono::duration<double>(intoSecond).count() + kPastTheSecond);
    }
    return seconds;
}

void FrameLoop::Draw() {
    RenderScene(scene_, backend_.BeginDraw(), settings_.background);
}

// Draws first, because under OnRequest no frame has been drawn by RunFrame.
common::Status FrameLoop::SaveScreenshot(const std::string& path) {
    Draw();
    shown_.reset();  // the surface no longer holds the frame the window shows
    return backend_.SaveScreenshot(path);
}

bool FrameLoop::QuitRequested() const {
    return closed_ || scene_.GetApplication().QuitRequested();
}

void FrameLoop::RunUntilQuit() {
    using SteadyClock = std::chrono::steady_clock;
    auto next = SteadyClock::now();
    while (!QuitRequested()) {
        RunFrame();
        if (settings_.draw == DrawPolicy::WhenChanged) {
            if (const double rest = RestSeconds(); rest > 0) {
                // The time source hears of the planned gap before the wait, ahead of the next
                // NextFrameDelta call.
                time_.AllowGap(rest);
                backend_.WaitForEvent(rest);
                // The old deadline is stale after a sleep, so pacing starts afresh from here.
                next = SteadyClock::now();
                continue;
            }
        }
        int rate = scene_.GetApplication().TargetFrameRate();
        double fps = rate > 0 ? rate : settings_.framesPerSecond;
        // The deadline advances from the previous one, not from now, so the frame's own work is
        // absorbed: at 60 frames a second, 5 ms of work leaves about 11.7 ms of sleep.
        next += std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / fps));
        auto now = SteadyClock::now();
        if (next > now) {
            std::this_thread::sleep_until(next);
        } else {
            next = now;  // fell behind: do not try to catch up
        }
    }
}

}  // namespace engine
