#pragma once
// Runs a job every `interval` on a thread of its own until it is destroyed, for upkeep that must
// not run on the I/O threads (deleting expired sessions). The destructor wakes the thread and
// joins it; a job under way finishes first.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace server {

class PeriodicTask {
public:
    PeriodicTask(std::chrono::milliseconds interval, std::function<void()> job);
    ~PeriodicTask();
    PeriodicTask(const PeriodicTask&) = delete;
    PeriodicTask& operator=(const PeriodicTask&) = delete;

private:
    void Loop();

    const std::chrono::milliseconds interval_;
    std::function<void()> job_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;  // last: started once everything it reads is ready
};

}  // namespace server
