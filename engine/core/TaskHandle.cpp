/*
 * Lets one task wait for another, and lets callers cancel one, through the shared TaskControl.
 */
#include "engine/core/TaskHandle.h"

#include <cassert>

#include "engine/core/TaskRunner.h"
#include "engine/core/TaskState.h"

namespace engine {

void TaskHandle::await_suspend(Task::Handle waiting) const noexcept {
    assert(waiting.promise().state != nullptr && "a task must be started before it waits");
    TaskState& state = *waiting.promise().state;
    state.Suspend(waiting, WaitKind::OtherTask);
    // The copy shares the control block, so the runner sees the awaited task end.
    state.other = *this;
}

void TaskHandle::Cancel() {
    if (!control_ || control_->done) {
        return;
    }
    control_->cancelled = true;
    control_->done = true;
    if (control_->runner != nullptr) {
        control_->runner->SweepIfIdle();
    }
}

}  // namespace engine
