#pragma once
// A fixed set of threads with a bounded queue, for work that must not hold up the I/O threads
// (password hashing, database writes, calls that wait on another service). Submitting never
// blocks: when the queue is full the caller learns it at once and can answer "busy" itself.
// Stop (also run by the destructor) lets queued work finish and joins the threads. Thread-safe.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

class WorkPool {
public:
    using Task = std::function<void()>;

    // `background` threads run at a lower scheduling priority, so CPU-heavy work (password
    // hashing) takes only what the I/O threads leave over.
    WorkPool(int threads, std::size_t queueLimit, bool background = false);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Queues `task` unless `queueLimit` tasks are already waiting (or the pool has stopped).
    // A task must not throw; one that does is contained and the pool goes on.
    bool TrySubmit(Task task);
    void Stop();

private:
    void Work(bool background);

    const std::size_t queueLimit_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace server
