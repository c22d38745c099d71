#include "Log.h"

#include <spdlog/spdlog.h>

namespace kf {

Log::Log(LogRecording recording, std::shared_ptr<spdlog::logger> logger)
    : recording_(recording), logger_(logger ? std::move(logger) : spdlog::default_logger()) {}

void Log::Print(std::string_view text) {
    if (!enabled) {
        return;
    }
    // The text is written as it stands, never read as a format string.
    logger_->log(spdlog::level::info, spdlog::string_view_t{text.data(), text.size()});
    if (recording_ == LogRecording::On) {
        lines_.emplace_back(text);
    }
}

}  // namespace kf
