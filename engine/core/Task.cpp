/*
 * Passes control between the nested coroutine frames of one started task. Awaiting a child makes
 * it the leaf and jumps into it; when the child ends, its parent becomes the leaf again and goes
 * on. The frames share one TaskState, which tells the runner what to resume.
 */
#include "engine/core/Task.h"

#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

#include "engine/core/TaskState.h"

namespace engine {

Task::Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}

Task& Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        if (handle_) {
            handle_.destroy();
        }
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

Task::~Task() {
    if (handle_) {
        handle_.destroy();
    }
}

Task::Handle Task::Release() {
    return std::exchange(handle_, {});
}

void Task::promise_type::unhandled_exception() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        spdlog::error("Timed task ended by an exception: {}", e.what());
    } catch (...) {
        spdlog::error("Timed task ended by an unknown exception");
    }
    // Final suspend comes next and reads this flag, so a waiting parent is not resumed.
    if (state != nullptr) {
        state->finished = true;
    }
}

std::coroutine_handle<> Task::FinalAwaiter::await_suspend(Handle finished) noexcept {
    promise_type& promise = finished.promise();
    TaskState* state = promise.state;
    if (promise.continuation && state != nullptr && !state->finished) {
        state->leaf = promise.continuation;
        // Returning the handle switches frames without a nested resume call, so long chains don't
        // deepen the stack.
        return promise.continuation;
    }
    if (state != nullptr) {
        state->finished = true;
    }
    return std::noop_coroutine();
}

std::coroutine_handle<> TaskAwaiter::await_suspend(Task::Handle parent) noexcept {
    Task::Handle child = child_.handle_;
    // Set before the child runs, because its own waits are recorded there.
    child.promise().state = parent.promise().state;
    child.promise().continuation = parent;
    if (parent.promise().state != nullptr) {
        parent.promise().state->leaf = child;
    }
    return child;
}

}  // namespace engine
