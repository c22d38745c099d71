/*
 * Holds a flag that the first failure sets and the next success clears; log lines are written
 * where it changes. Failures are counted under the lock, while a success outside an outage reads
 * just the atomic flag. The log function runs with the lock held, so it must not call back into
 * the same object.
 */
#include "server/OutageLog.h"

#include <fmt/format.h>

#include "server/Store.h"

namespace server {
namespace {

// Driver messages run over several lines; a log line is one.
std::string OnOneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') {
            // A run of breaks gives one space and a leading run none: a, CR, LF, tab, b becomes "a
            // b".
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

}  // namespace

OutageLog::OutageLog(std::string server) : server_(std::move(server)) {}

void OutageLog::ReportTo(std::function<void(const std::string&)> log) {
    std::lock_guard guard(lock_);
    log_ = std::move(log);
}

common::Error OutageLog::Failed(const std::string& reason) {
    std::lock_guard guard(lock_);
    if (!down_) {
        down_ = true;
        failures_ = 0;
        since_ = std::chrono::steady_clock::now();
        if (log_) {
            log_(fmt::format("{} unreachable, requests that need it fail until it is back: {}", server_,
                             OnOneLine(reason)));
        }
    }
    ++failures_;
    return StoreUnreachable(reason);
}

void OutageLog::Succeeded() {
    if (!down_) {
        return;
    }
    std::lock_guard guard(lock_);
    // Another thread may have ended the outage before this one got the lock; without a second look
    // its end would be logged twice.
    if (!down_) {
        return;
    }
    down_ = false;
    if (log_) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since_);
        log_(fmt::format("{} reachable again after {} s; {} operation(s) failed meanwhile", server_,
                         seconds.count(), failures_));
    }
}

}  // namespace server
