/*
 * Gathers stamped lines in a thread-local batch, which needs no lock, and passes the whole batch
 * to the logger in one call. The first line of a batch posts a flush to the executor, and later
 * lines join it until that flush runs or the batch reaches kBatchBytes.
 */
#include "server/AccessLog.h"

#include <boost/asio/post.hpp>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace server {
namespace {

// One thread's batch. A process runs one server, but a line for another log flushes the batch first.
struct Batch {
    AccessLog* owner = nullptr;
    std::string lines;
    bool flushPosted = false;
};

Batch& ThisThreadsBatch() {
    thread_local Batch batch;
    return batch;
}

}  // namespace

AccessLog::AccessLog(std::shared_ptr<spdlog::logger> log) : log_(std::move(log)) {}

std::string AccessLog::Stamp() {
    thread_local std::time_t second = -1;
    thread_local std::string secondText;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The date text is rebuilt only when the second changes; lines within the same second differ
    // just in the milliseconds added below.
    if (seconds != second) {
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        secondText = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        second = seconds;
    }
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return fmt::format("{}.{:03}Z ", secondText, millis);
}

void AccessLog::Add(std::string_view line, const boost::asio::any_io_executor& turn) {
    Batch& batch = ThisThreadsBatch();
    // The batch may hold another log's lines, which must go to that log before this one takes it
    // over.
    if (batch.owner != this) {
        if (batch.owner != nullptr) {
            batch.owner->FlushThisThread();
        }
        batch.owner = this;
    }
    if (!batch.lines.empty()) {
        batch.lines += '\n';  // the log ends the batch's last line itself
    }
    batch.lines += Stamp();
    batch.lines += line;
    if (batch.lines.size() >= kBatchBytes) {
        return FlushThisThread();
    }
    // One pending flush serves all lines added before it runs.
    if (!batch.flushPosted) {
        batch.flushPosted = true;
        boost::asio::post(turn, [this] { FlushThisThread(); });
    }
}

void AccessLog::FlushThisThread() {
    Batch& batch = ThisThreadsBatch();
    if (batch.owner != this) {
        return;  // a flush posted before another log took over this thread's batch
    }
    batch.flushPosted = false;
    if (batch.lines.empty()) {
        return;
    }
    // The batch is passed as an argument, so braces in a line are not read as format fields.
    log_->info("{}", batch.lines);
    batch.lines.clear();
}

}  // namespace server
