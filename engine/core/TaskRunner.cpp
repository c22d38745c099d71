/*
 * Drives started coroutines from one list of records kept in start order: Start adds a record and
 * runs its first step, and ResumeAll resumes the innermost frame of each task whose wait is over.
 * Finishing and cancelling only set flags in the TaskControl shared with the handles; Sweep later
 * drops the flagged records and frees their coroutine frames. While a step, a pass or a sweep
 * holds busy_ above zero, that freeing is put off, so a task may start or cancel others, or
 * itself.
 */
#include "engine/core/TaskRunner.h"

#include <algorithm>
#include <exception>

#include <spdlog/spdlog.h>

#include "engine/core/FrameClock.h"
#include "engine/core/TaskState.h"

namespace engine {

namespace {

// Seconds of slack when comparing a wait's end with the clock, so that sixty steps of 1/60 s
// count as one second.
constexpr double kTimeTolerance = 1e-6;

// Marks a task step or pass in progress; frames are not freed while one runs.
class BusyScope {
public:
    // A counter, not a flag, because scopes nest: a step runs inside a pass, and a task may start
    // another.
    explicit BusyScope(int& busy) : busy_(busy) { ++busy_; }
    ~BusyScope() { --busy_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& busy_;
};

}  // namespace

TaskRunner::TaskRunner(const FrameClock& clock) : clock_(clock) {}

TaskRunner::~TaskRunner() {
    for (auto& entry : entries_) {
        entry->control->done = true;
        entry->control->runner = nullptr;
    }
    ++busy_;  // a frame's destructors must not re-enter the runner
    // Leaves entries_ empty while the frames are freed, so a call from a local's destructor does
    // not walk a half-destroyed list.
    auto all = std::move(entries_);
    all.clear();
}

TaskHandle TaskRunner::Start(Task task, const Component* owner) {
    auto control = std::make_shared<TaskControl>();
    control->runner = this;
    if (!task.Valid()) {
        control->done = true;
        return TaskHandle(control);
    }
    auto entry = std::make_unique<TaskState>();
    entry->root = task.Release();
    entry->root.promise().state = entry.get();
    entry->leaf = entry->root;
    entry->owner = owner;
    entry->clock = &clock_;
    entry->control = control;
    // The record is on the heap, so this reference and the promise's pointer hold even if the
    // first step starts tasks and entries_ reallocates.
    TaskState& state = *entry;
    entries_.push_back(std::move(entry));
    Resume(state);
    // May free the record if the first step ended the task, so `state` is off limits from here on.
    SweepIfIdle();
    return TaskHandle(control);
}

void TaskRunner::ResumeAll() {
    {
        // Also keeps Sweep from erasing entries in mid-pass, so the indexes below stay valid when
        // a step cancels tasks.
        BusyScope busy(busy_);
        // Index loop: tasks may start others (appended) while this pass runs.
        const std::size_t count = entries_.size();
        for (std::size_t i = 0; i < count; ++i) {
            TaskState& state = *entries_[i];
            if (ReadyToResume(state)) {
                Resume(state);
            }
        }
    }
    SweepIfIdle();
}

bool TaskRunner::ReadyToResume(TaskState& state) const {
    if (state.finished || state.control->done) {
        return false;
    }
    // A task that suspended in frame 7 is first considered in frame 8, even if its wait is already
    // over.
    if (clock_.FrameCount() <= state.suspendedFrame) {
        return false;
    }
    switch (state.wait) {
        case WaitKind::NextFrame:
            return true;
        case WaitKind::ScaledTime:
            // With `until` at 1.0, a clock at 0.9999995 is late enough and one at 0.99999 is not.
            return clock_.Time() + kTimeTolerance >= state.until;
        case WaitKind::UnscaledTime:
            return clock_.UnscaledTime() + kTimeTolerance >= state.until;
        case WaitKind::OtherTask:
            return state.other.Done();
        case WaitKind::Predicate:
            try {
                return !state.predicate || state.predicate();
            } catch (const std::exception& e) {
                spdlog::error("Timed task ended: its wait condition threw: {}", e.what());
            } catch (...) {
                spdlog::error("Timed task ended: its wait condition threw");
            }
            state.finished = true;
            state.control->done = true;
            return false;
    }
    return false;
}

void TaskRunner::Resume(TaskState& state) {
    {
        BusyScope busy(busy_);
        // Cleared before the resume, since the step may store the condition or handle of its next
        // wait here.
        state.predicate = nullptr;
        state.other = TaskHandle();
        state.leaf.resume();
    }
    if (state.finished) {
        state.control->done = true;
    }
}

FrameWake TaskRunner::NextWake() const {
    FrameWake wake;
    for (const auto& entry : entries_) {
        const TaskState& state = *entry;
        if (state.finished || state.control->done) {
            continue;
        }
        switch (state.wait) {
            case WaitKind::ScaledTime:
                // Paused scaled time ends no wait until the scale changes, which takes a frame.
                if (clock_.TimeScale() > 0) {
                    // Converts scaled to real seconds: 2 scaled seconds left at a time scale of
                    // 0.5 are 4 real ones.
                    wake.Merge(FrameWake::In((state.until - clock_.Time()) / clock_.TimeScale()));
                }
                break;
            case WaitKind::UnscaledTime:
                wake.Merge(FrameWake::In(state.until - clock_.UnscaledTime()));
                break;
            case WaitKind::OtherTask:
                // The other task's own wait says when it can end; this one goes on a frame later.
                if (state.other.Done()) {
                    return FrameWake::Now();
                }
                break;
            case WaitKind::NextFrame:
            case WaitKind::Predicate:
                // A condition can only be tested by running a pass, and nothing can be due sooner,
                // so the search stops here.
                return FrameWake::Now();
        }
    }
    return wake;
}

void TaskRunner::CancelOwnedBy(const Component* owner) {
    for (auto& entry : entries_) {
        // A task that already ended is skipped, so its handles do not start reporting a
        // cancellation.
        if (entry->owner == owner && !entry->control->done) {
            entry->control->cancelled = true;
            entry->control->done = true;
        }
    }
    SweepIfIdle();
}

void TaskRunner::CancelOwnedBy(std::vector<const Component*> owners) {
    if (entries_.empty() || owners.empty()) {
        return;
    }
    std::sort(owners.begin(), owners.end());
    for (auto& entry : entries_) {
        // Tasks without an owner are left alone, even if the list holds a null.
        if (entry->owner != nullptr && !entry->control->done &&
            std::binary_search(owners.begin(), owners.end(), entry->owner)) {
            entry->control->cancelled = true;
            entry->control->done = true;
        }
    }
    SweepIfIdle();
}

void TaskRunner::CancelAll() {
    for (auto& entry : entries_) {
        if (!entry->control->done) {
            entry->control->cancelled = true;
            entry->control->done = true;
        }
    }
    SweepIfIdle();
}

std::size_t TaskRunner::RunningCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->control->done; }));
}

void TaskRunner::SweepIfIdle() {
    if (busy_ == 0) {
        Sweep();
    }
}

void TaskRunner::Sweep() {
    // Stable, because the survivors must stay in start order for ResumeAll.
    auto ended = std::stable_partition(entries_.begin(), entries_.end(),
                                       [](const auto& e) { return !e->control->done; });
    if (ended == entries_.end()) {
        return;
    }
    // Move the ended entries out first: destroying a frame runs its locals' destructors, which
    // may start or cancel tasks.
    std::vector<std::unique_ptr<TaskState>> dead(std::make_move_iterator(ended),
                                                 std::make_move_iterator(entries_.end()));
    entries_.erase(ended, entries_.end());
    BusyScope busy(busy_);
    for (auto& entry : dead) {
        entry->control->runner = nullptr;
    }
    // Cleared by hand while `busy` is still held: it is declared after `dead`, so at scope exit it
    // would be released before the frames were destroyed.
    dead.clear();
}

}  // namespace engine
