#pragma once
// Runs the timed tasks of one scene. A started task runs its first step at once (until its first
// wait); after that every task is resumed at most once per frame, in the order the tasks were
// started, on the main thread. A task owned by a component ends with it. An exception inside a
// task is logged and ends that task; nothing escapes.
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/core/FrameWake.h"
#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"

namespace engine {

class FrameClock;
class Component;
struct TaskState;

class TaskRunner {
public:
    explicit TaskRunner(const FrameClock& clock);
    ~TaskRunner();  // frees every task's frames without resuming them
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Starts `task`, runs it up to its first wait and returns its handle. `owner` may be null.
    TaskHandle Start(Task task, const Component* owner = nullptr);
    // One pass per frame: resumes every task whose wait is over. Tasks started during the pass
    // are not resumed again in it.
    void ResumeAll();
    void CancelOwnedBy(const Component* owner);
    void CancelOwnedBy(std::vector<const Component*> owners);  // one pass for many owners
    void CancelAll();

    std::size_t RunningCount() const;  // tasks not yet ended
    // When the earliest wait may end: the next frame for a task waiting a frame, a condition or
    // another task; the real seconds until the soonest time wait ends otherwise.
    FrameWake NextWake() const;
    // Frees the frames of ended tasks unless a task step is running; called by the handles.
    void SweepIfIdle();

private:
    bool ReadyToResume(TaskState& state) const;
    void Resume(TaskState& state);
    void Sweep();

    const FrameClock& clock_;
    std::vector<std::unique_ptr<TaskState>> entries_;
    int busy_ = 0;  // > 0 while a task step or a pass runs: frames are then freed later
};

}  // namespace engine
