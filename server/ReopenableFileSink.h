#pragma once
// A log sink appending to a file that can be reopened by name, so that a log rotator can move the
// file away and signal the server (SIGHUP) to start a new one. Thread-safe like spdlog's own sinks.
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "common/Result.h"

namespace server {

class ReopenableFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opens `path` for appending (creating it when missing).
    static common::Result<std::shared_ptr<ReopenableFileSink>> Open(const std::string& path);
    ~ReopenableFileSink() override;

    // Opens the path again; when that fails the old file stays in use and the error is returned.
    common::Status Reopen();

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    ReopenableFileSink(std::string path, std::FILE* file);

    std::string path_;
    std::FILE* file_;
};

}  // namespace server
