#pragma once
// A caller's view of a started task: whether it has ended and a way to cancel it. Cheap to copy;
// stays valid after the task and its runner are gone (it then reads as done). A task can await
// another one through its handle: `co_await handle;` resumes in the first frame pass that finds it
// done. Main thread only.
#include <memory>

#include "engine/core/Task.h"

namespace engine {

class TaskRunner;

// Shared between the runner's entry and every handle of one started task.
struct TaskControl {
    bool done = false;
    bool cancelled = false;
    TaskRunner* runner = nullptr;  // cleared when the runner goes away
};

class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskControl> control) : control_(std::move(control)) {}

    // True once the task has finished, ended with an exception or been cancelled; true for an
    // empty handle.
    bool Done() const { return !control_ || control_->done; }
    bool Cancelled() const { return control_ && control_->cancelled; }
    // Ends the task: it is never resumed again. Its frame is freed at once, or right after the
    // current step when called from inside a running task. Harmless on a finished task.
    void Cancel();

    bool await_ready() const noexcept { return Done(); }
    void await_suspend(Task::Handle waiting) const noexcept;
    void await_resume() const noexcept {}

private:
    std::shared_ptr<TaskControl> control_;
};

}  // namespace engine
