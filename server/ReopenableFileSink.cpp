/*
 * Writes formatted log lines to a C stream that Reopen can exchange while logging goes on. The
 * spdlog base class holds `mutex_` around `sink_it_` and `flush_`, and Reopen takes the same mutex
 * for the swap.
 */
#include "server/ReopenableFileSink.h"

#include <cerrno>
#include <cstring>

namespace server {
namespace {

common::Result<std::FILE*> OpenForAppending(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) {
        return common::Error{"cannot open " + path + ": " + std::strerror(errno)};
    }
    return file;
}

}  // namespace

common::Result<std::shared_ptr<ReopenableFileSink>> ReopenableFileSink::Open(const std::string& path) {
    ASSIGN_OR_RETURN(std::FILE * file, OpenForAppending(path));
    return std::shared_ptr<ReopenableFileSink>(new ReopenableFileSink(path, file));
}

ReopenableFileSink::ReopenableFileSink(std::string path, std::FILE* file)
    : path_(std::move(path)), file_(file) {}

ReopenableFileSink::~ReopenableFileSink() {
    std::fclose(file_);
}

common::Status ReopenableFileSink::Reopen() {
    // Opened before the old file is closed and outside the lock: a failure returns with `file_`
    // untouched, and loggers don't wait for the open.
    ASSIGN_OR_RETURN(std::FILE * file, OpenForAppending(path_));
    std::lock_guard lock(mutex_);
    // Closing also writes out lines still buffered, which land in the old file.
    std::fclose(file_);
    file_ = file;
    return {};
}

void ReopenableFileSink::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    std::fwrite(formatted.data(), 1, formatted.size(), file_);
}

void ReopenableFileSink::flush_() {
    std::fflush(file_);
}

}  // namespace server
