/*
 * Sends each line to an spdlog logger and, when recording is on, also appends it to a list. Print,
 * Warn and Error all pass through Write, and Print alone looks at the enabled flag first, so a
 * suppressed debug line is not recorded either.
 */
#include "Log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kf {

Log::Log(LogRecording recording, std::shared_ptr<spdlog::logger> logger)
    : recording_(recording), logger_(logger ? std::move(logger) : StandardError()) {}

std::shared_ptr<spdlog::logger> Log::StandardError() {
    // Built on first use and then shared, so Log objects without a logger of their own write to
    // the same one.
    static const auto logger =
        std::make_shared<spdlog::logger>("keyfinch", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    return logger;
}

bool Log::DebugRequested() {
    const char* value = std::getenv("KEYFINCH_DEBUG");
    if (value == nullptr) {
        return false;
    }
    std::string text(value);
    // The cast to unsigned char is needed because tolower is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text == "1" || text == "true" || text == "yes" || text == "on";
}

void Log::Print(std::string_view text) {
    if (enabled) {
        Write(Level::Debug, text);
    }
}

void Log::Warn(std::string_view text) {
    Write(Level::Warning, text);
}

void Log::Error(std::string_view text) {
    Write(Level::Error, text);
}

void Log::Write(Level level, std::string_view text) {
    // Debug lines go out at info level, since an spdlog logger drops its debug level by default.
    const spdlog::level::level_enum spdLevel = level == Level::Debug     ? spdlog::level::info
                                               : level == Level::Warning ? spdlog::level::warn
                                                                         : spdlog::level::err;
    // The text is written as it stands, never read as a format string.
    logger_->log(spdLevel, spdlog::string_view_t{text.data(), text.size()});
    if (recording_ == LogRecording::On) {
        lines_.emplace_back(text);
    }
}

}  // namespace kf
