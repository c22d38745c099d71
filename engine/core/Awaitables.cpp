/*
 * Parks a waiting coroutine in its task's TaskState, recording the kind of wait plus the deadline
 * or predicate that ends it.
 */
#include "engine/core/Awaitables.h"

#include <cassert>

#include "engine/core/FrameClock.h"
#include "engine/core/TaskState.h"

namespace engine {

namespace {

TaskState& StateOf(Task::Handle waiting) {
    assert(waiting.promise().state != nullptr && "a task must be started before it waits");
    return *waiting.promise().state;
}

}  // namespace

void NextFrame::await_suspend(Task::Handle waiting) const noexcept {
    StateOf(waiting).Suspend(waiting, WaitKind::NextFrame);
}

void WaitSeconds::await_suspend(Task::Handle waiting) const noexcept {
    TaskState& state = StateOf(waiting);
    state.Suspend(waiting, WaitKind::ScaledTime);
    // An absolute deadline on the scaled clock: at time 10, waiting 2 seconds stores 12, which
    // stays out of reach while the scale is 0.
    state.until = state.clock->Time() + seconds;
}

void WaitRealSeconds::await_suspend(Task::Handle waiting) const noexcept {
    TaskState& state = StateOf(waiting);
    state.Suspend(waiting, WaitKind::UnscaledTime);
    state.until = state.clock->UnscaledTime() + seconds;
}

void WaitUntil::await_suspend(Task::Handle waiting) noexcept {
    TaskState& state = StateOf(waiting);
    state.Suspend(waiting, WaitKind::Predicate);
    // Moves the predicate out of the awaiter, so this await_suspend cannot be const.
    state.predicate = std::move(predicate);
}

}  // namespace engine
