#include "engine/core/TaskState.h"

#include "engine/core/FrameClock.h"

namespace engine {

// Stamps the current frame number, which ReadyToResume compares to hold the task until a later
// frame.
void TaskState::Suspend(std::coroutine_handle<> frame, WaitKind kind) {
    leaf = frame;
    wait = kind;
    suspendedFrame = clock->FrameCount();
}

}  // namespace engine
