#include "server/WorkPool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace server {

namespace {

// Linux schedules threads one by one: this lowers the calling thread only. Failing to is harmless.
void LowerOwnPriority() {
    constexpr int kBackgroundNice = 10;
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kBackgroundNice);
}

}  // namespace

WorkPool::WorkPool(int threads, std::size_t queueLimit, bool background) : queueLimit_(queueLimit) {
    const int count = std::max(threads, 1);
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        threads_.emplace_back([this, background] { Work(background); });
    }
}

WorkPool::~WorkPool() {
    Stop();
}

bool WorkPool::TrySubmit(Task task) {
    {
        std::lock_guard lock(lock_);
        if (stopping_ || queue_.size() >= queueLimit_) {
            return false;
        }
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
    return true;
}

void WorkPool::Stop() {
    {
        std::lock_guard lock(lock_);
        if (stopping_ && threads_.empty()) {
            return;
        }
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads_.clear();
}

void WorkPool::Work(bool background) {
    if (background) {
        LowerOwnPriority();
    }
    for (;;) {
        Task task;
        {
            std::unique_lock lock(lock_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // stopping, and everything queued has been done
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (...) {
            // Tasks report their own failures; a stray exception must not end the thread.
        }
    }
}

}  // namespace server
