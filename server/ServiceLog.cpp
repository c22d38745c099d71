/*
 * Builds the logger that writes the service's messages to standard error, and reads the words and
 * the environment that choose its shape. MakeServiceLog gives its one sink either
 * JsonLineFormatter or an spdlog pattern extended by PriorityFlag; in journal mode both put the
 * number from SyslogPriority in front of the line. LogOptions carries the journal choice in, so
 * MakeServiceLog itself does not call StderrIsJournal. The sink formats under its own lock, which
 * is why the formatters may hold state without guarding it.
 */
#include "server/ServiceLog.h"

#include <spdlog/formatter.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace server {
namespace {

// syslog(3) priorities, as sd-daemon.h's SD_ERR and friends spell them.
int SyslogPriority(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug:
            return 7;
        case spdlog::level::info:
            return 6;
        case spdlog::level::warn:
            return 4;
        case spdlog::level::err:
            return 3;
        case spdlog::level::critical:
            return 2;
        default:
            return 6;
    }
}

// Folds trace into debug, and the default case takes info itself along with anything unlisted, so
// the JSON field holds one of five words.
const char* LevelName(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug:
            return "debug";
        case spdlog::level::warn:
            return "warning";
        case spdlog::level::err:
            return "error";
        case spdlog::level::critical:
            return "critical";
        default:
            return "info";
    }
}

// One object per line: {"time":"...","level":"warning","message":"..."}; the message is escaped
// by the JSON writer, so nothing a client sent can end the line or the object early.
class JsonLineFormatter final : public spdlog::formatter {
public:
    explicit JsonLineFormatter(bool journal)
        : journal_(journal), time_("%Y-%m-%dT%H:%M:%S.%eZ", spdlog::pattern_time_type::utc, "") {}

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        spdlog::memory_buf_t time;
        // time_ was built with an empty line ending, so this yields the bare timestamp; spdlog's
        // default ending would leave a newline in the field.
        time_.format(msg, time);
        nlohmann::ordered_json line;
        line["time"] = std::string(time.data(), time.size());
        line["level"] = LevelName(msg.level);
        line["message"] = std::string(msg.payload.data(), msg.payload.size());
        // An indent of -1 keeps the object on one line, and `replace` turns invalid UTF-8 into
        // U+FFFD, where the default handler would throw and lose the message.
        std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (journal_) {
            text = fmt::format("<{}>{}", SyslogPriority(msg.level), text);
        }
        text += '\n';
        dest.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<JsonLineFormatter>(journal_);
    }

private:
    bool journal_;
    spdlog::pattern_formatter time_;
};

// "<N>" before the line, for journald.
class PriorityFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const std::string prefix = fmt::format("<{}>", SyslogPriority(msg.level));
        dest.append(prefix.data(), prefix.data() + prefix.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<PriorityFlag>(); }
};

}  // namespace

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // Both numbers must parse: "8:4711" gives device 8 and inode 4711, while "8" alone or an empty
    // value gives false.
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) {
        return false;
    }
    struct stat status {};
    return fstat(STDERR_FILENO, &status) == 0 && static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

// Exact, case-sensitive match: "Debug" and "trace" both give nothing, so the caller decides what
// an unknown word means.
std::optional<spdlog::level::level_enum> ParseLogLevel(const std::string& name) {
    if (name == "debug") {
        return spdlog::level::debug;
    }
    if (name == "info") {
        return spdlog::level::info;
    }
    if (name == "warning" || name == "warn") {
        return spdlog::level::warn;
    }
    if (name == "error" || name == "err") {
        return spdlog::level::err;
    }
    return std::nullopt;
}

std::optional<LogFormat> ParseLogFormat(const std::string& name) {
    if (name == "text") {
        return LogFormat::Text;
    }
    if (name == "json") {
        return LogFormat::Json;
    }
    return std::nullopt;
}

std::shared_ptr<spdlog::logger> MakeServiceLog(const LogOptions& options) {
    auto log = std::make_shared<spdlog::logger>("keyfinch-server",
                                                std::make_shared<spdlog::sinks::stderr_sink_mt>());
    if (options.format == LogFormat::Json) {
        log->set_formatter(std::make_unique<JsonLineFormatter>(options.journal));
    } else {
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
        // Registered before set_pattern, which compiles the pattern at once: a flag unknown by
        // then would be copied into each line as the text "%&".
        formatter->add_flag<PriorityFlag>('&');
        // A warning "disk low" comes out as "<4>[warning] disk low" under the journal.
        formatter->set_pattern(options.journal ? "%&[%l] %v" : "%Y-%m-%dT%H:%M:%S.%eZ [%l] %v");
        log->set_formatter(std::move(formatter));
    }
    log->set_level(options.level);
    // ParseLogLevel yields nothing below debug, so with a parsed level this flushes after each
    // message that is logged.
    log->flush_on(spdlog::level::debug);
    return log;
}

}  // namespace server
