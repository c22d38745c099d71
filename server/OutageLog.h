#pragma once
// Turns a run of failures to reach a database server into two log lines, one when the outage
// begins and one with the count of failed operations when it ends, instead of a line for every
// failed request. Thread-safe; cheap on the success path.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "common/Result.h"

namespace server {

class OutageLog {
public:
    // `server` names the database server in the lines ("PostgreSQL").
    explicit OutageLog(std::string server);

    // Where the lines go; without one, nothing is logged.
    void ReportTo(std::function<void(const std::string&)> log);
    // Counts one failed operation (logging the start of an outage) and returns the error for it,
    // marked as the database being unreachable.
    common::Error Failed(const std::string& reason);
    // The server answered: ends an outage in progress.
    void Succeeded();

private:
    std::string server_;
    std::atomic<bool> down_ = false;
    std::mutex lock_;
    std::function<void(const std::string&)> log_;
    long long failures_ = 0;
    std::chrono::steady_clock::time_point since_{};
};

}  // namespace server
