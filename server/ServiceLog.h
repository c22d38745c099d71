#pragma once
// The service's own log (not the access log) on standard error, in the form an operator asked
// for: plain lines with a UTC time and level, or one JSON object per line; under journald (its
// stream on standard error) each line starts with its syslog priority, "<3>" for an error, and
// carries no time of its own since the journal stamps it. Built once at start; the logger it
// gives may be used from any thread.
#include <spdlog/logger.h>

#include <memory>
#include <optional>
#include <string>

namespace server {

enum class LogFormat { Text, Json };

struct LogOptions {
    spdlog::level::level_enum level = spdlog::level::info;
    LogFormat format = LogFormat::Text;
    bool journal = false;  // see StderrIsJournal
};

// True when JOURNAL_STREAM names the very stream standard error is (systemd sets it for a
// service whose output goes to the journal; a child with redirected output inherits it in vain).
bool StderrIsJournal();

// "debug", "info", "warning", "error" (and "warn", "err"); nothing for any other word.
std::optional<spdlog::level::level_enum> ParseLogLevel(const std::string& name);
std::optional<LogFormat> ParseLogFormat(const std::string& name);

std::shared_ptr<spdlog::logger> MakeServiceLog(const LogOptions& options);

}  // namespace server
