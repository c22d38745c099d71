#pragma once
// A timed task: a C++20 coroutine the scene resumes once per frame (see TaskRunner). Write one as a
// function returning Task that uses co_await on NextFrame, WaitSeconds, WaitRealSeconds, WaitUntil,
// a TaskHandle, or another Task (which then runs as a nested step and resumes this one when it
// ends). A Task is lazy and move-only: nothing runs until it is started or awaited.
// Take parameters by value and capture nothing by reference that may die before the task ends.
// Main thread only.
#include <coroutine>
#include <utility>

namespace engine {

struct TaskState;

class TaskAwaiter;

class Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    // Ends a frame of this coroutine: hands control back to the awaiting task, if any.
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle finished) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        TaskState* state = nullptr;            // the started task this frame runs as part of
        std::coroutine_handle<> continuation;  // the task awaiting this one, if nested

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        // Logs the exception; the whole started task ends (nested callers are not resumed).
        void unhandled_exception() noexcept;
    };

    Task() = default;
    Task(Task&& other) noexcept;
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task();

    bool Valid() const { return static_cast<bool>(handle_); }
    TaskAwaiter operator co_await() && noexcept;

    // Gives up ownership of the frame (to the TaskRunner).
    Handle Release();

private:
    friend class TaskAwaiter;
    explicit Task(Handle handle) : handle_(handle) {}

    Handle handle_;
};

// Runs a child task inside the awaiting one, starting at once; owns the child's frame.
class TaskAwaiter {
public:
    explicit TaskAwaiter(Task child) : child_(std::move(child)) {}
    bool await_ready() const noexcept { return !child_.Valid(); }
    std::coroutine_handle<> await_suspend(Task::Handle parent) noexcept;
    void await_resume() const noexcept {}

private:
    Task child_;
};

inline TaskAwaiter Task::operator co_await() && noexcept {
    return TaskAwaiter(std::move(*this));
}

}  // namespace engine
