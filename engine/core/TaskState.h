#pragma once
// The runner's record of one started task: its frames, what it waits for and who owns it.
// Internal to the task machinery (Task, the awaitables and TaskRunner). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"

namespace engine {

class FrameClock;
class Component;

enum class WaitKind { NextFrame, ScaledTime, UnscaledTime, Predicate, OtherTask };

struct TaskState {
    TaskState() = default;
    ~TaskState() {
        if (root) {
            root.destroy();
        }
    }
    TaskState(const TaskState&) = delete;
    TaskState& operator=(const TaskState&) = delete;

    Task::Handle root;             // owned; destroying it destroys nested frames too
    std::coroutine_handle<> leaf;  // the innermost frame, resumed next
    const Component* owner = nullptr;
    const FrameClock* clock = nullptr;
    std::shared_ptr<TaskControl> control;
    bool finished = false;

    WaitKind wait = WaitKind::NextFrame;
    std::int64_t suspendedFrame = 0;  // never resumed in the frame it suspended in
    double until = 0;                 // for the two time waits
    std::function<bool()> predicate;
    TaskHandle other;

    // Records that `frame` suspended and waits for `kind`.
    void Suspend(std::coroutine_handle<> frame, WaitKind kind);
};

}  // namespace engine
