#include "engine/backend/FrameLoop.h"

#include <SDL.h>

#include <chrono>
#include <thread>

#include "engine/core/Scene.h"
#include "engine/ui/SceneRenderer.h"

namespace engine {

FrameLoop::FrameLoop(Backend& backend, Scene& scene, TimeSource& time, FrameLoopSettings settings)
    : backend_(backend), scene_(scene), time_(time), settings_(settings) {
    scene_.GetScreen().SetSize(backend_.Size().w, backend_.Size().h);
}

void FrameLoop::FeedEvents() {
    Input& input = scene_.GetInput();
    for (const BackendEvent& event : backend_.PollEvents()) {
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
                scene_.SendApplicationFocus(true);
                break;
            case BackendEventKind::FocusLost:
                scene_.SendApplicationFocus(false);
                break;
            case BackendEventKind::Quit:
                closed_ = true;
                break;
        }
    }
}

void FrameLoop::RunFrame() {
    FeedEvents();
    scene_.Step(time_.NextFrameDelta());
    if (settings_.draw == DrawPolicy::EveryFrame) {
        Draw();
        backend_.Present();
    }
}

void FrameLoop::Draw() {
    RenderScene(scene_, backend_.BeginDraw(), settings_.background);
}

kf::Status FrameLoop::SaveScreenshot(const std::string& path) {
    Draw();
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
        int rate = scene_.GetApplication().TargetFrameRate();
        double fps = rate > 0 ? rate : settings_.framesPerSecond;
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
