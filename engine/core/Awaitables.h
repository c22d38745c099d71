#pragma once
// What a timed task can wait for. Every wait lasts at least until the next frame's task pass, so a
// loop of waits never spins within one frame. Times compare with a microsecond of tolerance so a
// fixed step adds up to whole seconds. Main thread only.
#include <functional>

#include "engine/core/Task.h"

namespace engine {

// Resumes in the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle waiting) const noexcept;
    void await_resume() const noexcept {}
};

// Resumes once `seconds` of scaled time have passed (paused while the time scale is 0).
struct WaitSeconds {
    double seconds = 0;

    explicit WaitSeconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle waiting) const noexcept;
    void await_resume() const noexcept {}
};

// Resumes once `seconds` of real time have passed, whatever the time scale.
struct WaitRealSeconds {
    double seconds = 0;

    explicit WaitRealSeconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle waiting) const noexcept;
    void await_resume() const noexcept {}
};

// Resumes in the first frame pass where `predicate` answers true; it is asked once per frame,
// from the next frame on. A predicate that throws ends the task.
struct WaitUntil {
    std::function<bool()> predicate;

    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle waiting) noexcept;
    void await_resume() const noexcept {}
};

}  // namespace engine
