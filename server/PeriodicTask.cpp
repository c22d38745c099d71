/*
 * Waits first and then works, so the job first runs one interval after construction, and the
 * interval counts from the end of each run.
 */
#include "server/PeriodicTask.h"

namespace server {

PeriodicTask::PeriodicTask(std::chrono::milliseconds interval, std::function<void()> job)
    : interval_(interval), job_(std::move(job)), thread_([this] { Loop(); }) {}

PeriodicTask::~PeriodicTask() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PeriodicTask::Loop() {
    std::unique_lock lock(lock_);
    for (;;) {
        if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
            return;
        }
        // Released during the job so that the destructor can set stopping_ meanwhile; the next
        // wait checks it before sleeping.
        lock.unlock();
        try {
            job_();
        } catch (...) {
            // The job reports its own failures; the next round tries again.
        }
        lock.lock();
    }
}

}  // namespace server
