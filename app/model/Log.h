#pragma once
// The switchable debug log every component writes through. One instance is a service of the
// scene (the controller switches it from its debugLogs setting); lines go to spdlog only while
// `enabled` is set. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace kf {

enum class LogRecording { Off, On };

class Log {
public:
    // Writes to spdlog's default logger unless another is given. With LogRecording::On every line
    // printed while enabled is also kept, so tests can assert the exact texts.
    explicit Log(LogRecording recording = LogRecording::Off,
                 std::shared_ptr<spdlog::logger> logger = nullptr);

    // One entry per call; nothing at all while disabled.
    void Print(std::string_view text);

    const std::vector<std::string>& Lines() const { return lines_; }
    void ClearLines() { lines_.clear(); }

    // True from the start of the process until the controller applies its debugLogs setting.
    bool enabled = true;

private:
    LogRecording recording_;
    std::shared_ptr<spdlog::logger> logger_;
    std::vector<std::string> lines_;
};

}  // namespace kf
