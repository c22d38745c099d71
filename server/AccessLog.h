#pragma once
// The access log's writer: each I/O thread gathers the lines of the requests it finished during
// one turn of its event loop and hands them to the log as one write at the end of that turn, so
// the threads do not queue for the log file's lock and a write call once per request. An idle
// server still writes each line as soon as its reply has gone out. Lines are stamped with the UTC
// time to the millisecond when they are added.
#include <spdlog/logger.h>

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace server {

class AccessLog {
public:
    // `log` writes each batch as it is given (its pattern just "%v"); thread-safe like any spdlog logger.
    explicit AccessLog(std::shared_ptr<spdlog::logger> log);

    // Adds a line to this thread's batch; the batch is written by a handler posted to `turn`, which
    // must be the executor of an io_context run by this thread alone.
    void Add(std::string_view line, const boost::asio::any_io_executor& turn);
    // Writes what this thread has gathered (a thread calls this when its event loop has ended).
    void FlushThisThread();

    // "2026-12-24T17:15:02.123Z ", the stamp in front of a line.
    static std::string Stamp();

private:
    static constexpr std::size_t kBatchBytes = 64 * 1024;  // written at once when a batch grows past this

    std::shared_ptr<spdlog::logger> log_;
};

}  // namespace server
