#pragma once
// The log every component writes through. One instance is a service of the scene. Debug lines
// (Print) are written only while `enabled` is set (the controller switches it from its debugLogs
// setting or KEYFINCH_DEBUG); warnings and errors, which tell why something failed, are always
// written. Everything goes to standard error, never to standard output, which belongs to the
// screen dumps of headless runs. Main thread only.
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
    // Writes to the process's standard-error logger unless another is given. With
    // LogRecording::On every line written is also kept, so tests can assert the exact texts.
    explicit Log(LogRecording recording = LogRecording::Off,
                 std::shared_ptr<spdlog::logger> logger = nullptr);

    // One debug entry per call; nothing at all while disabled.
    void Print(std::string_view text);
    // A failure that the app handles but that a user or developer may need to know the cause of.
    void Warn(std::string_view text);
    // A fault of the app or its installation.
    void Error(std::string_view text);

    const std::vector<std::string>& Lines() const { return lines_; }
    void ClearLines() { lines_.clear(); }

    // True when the environment asks for debug lines whatever the settings say: KEYFINCH_DEBUG
    // set to 1, true, yes or on.
    static bool DebugRequested();

    // The logger that writes to standard error, shared by the whole process.
    static std::shared_ptr<spdlog::logger> StandardError();

    // True from the start of the process until the controller applies its debugLogs setting.
    bool enabled = true;

private:
    enum class Level { Debug, Warning, Error };
    void Write(Level level, std::string_view text);

    LogRecording recording_;
    std::shared_ptr<spdlog::logger> logger_;
    std::vector<std::string> lines_;
};

}  // namespace kf
