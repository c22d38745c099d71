/*
 * Runs keyfinch-server as a child process against one database, which the constructor chooses and
 * later commands share. Start() fills that database once through Prepare(), which runs the
 * server's own command line with RunCommand(), and then Launch() starts `serve` and polls the log
 * file until the port shows up. A positive `pid_` means a server is running and guards against a
 * second launch. `port_` outlives a stop, so Restart() can ask for the same address.
 */
#include "support/ServerProcess.h"

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

namespace kftest {
namespace {

// Must match the server's log text up to the port digits; if the wording differs, Launch() finds
// no port and gives up after kStartTimeout.
constexpr std::string_view kListening = "listening on 127.0.0.1:";
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(30);

// The port of the last "listening on" line after `offset`, or 0.
std::uint16_t ListeningPort(const std::string& log, std::size_t offset) {
    const auto at = log.find(kListening, offset);
    if (at == std::string::npos) {
        return 0;
    }
    const char* begin = log.data() + at + kListening.size();
    unsigned port = 0;
    // Parsing stops at the first character that is not a digit, so "40123\n" gives 40123. With no
    // digits `port` stays 0, which the caller takes as not listening yet.
    std::from_chars(begin, log.data() + log.size(), port);
    return static_cast<std::uint16_t>(port);
}

}  // namespace

std::filesystem::path ServerOptions::SampleCodesFile() {
    return std::filesystem::path(KEYFINCH_SOURCE_DIR) / "assets" / "sample-codes.json";
}

std::filesystem::path ServerOptions::WriteManyCodes(const std::filesystem::path& file, int count,
                                                    char prefix) {
    nlohmann::json codes = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        char code[48];
        // Number 7 with prefix 'P' gives "P0007-AAAAA-BBBBB-CCCCC-DDDDD". The first group keeps
        // five characters up to 9999 and grows beyond that, still within the buffer.
        std::snprintf(code, sizeof code, "%c%04d-AAAAA-BBBBB-CCCCC-DDDDD", prefix, i);
        codes.push_back({{"code", code},
                         {"reward", "3 Golden Keys"},
                         {"platform", "Universal"},
                         {"game", "Borderlands 3"},
                         {"discovery", "05/03/2021 17:00:00"},
                         {"expiry", "never"}});
    }
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned.
    std::ofstream(file) << codes.dump();
    return file;
}

std::filesystem::path ServerProcess::BinaryPath() {
    return std::filesystem::path(KEYFINCH_BINARY_DIR) / "server" / "keyfinch-server";
}

ServerProcess::ServerProcess(ServerOptions options) : options_(std::move(options)) {
    // `folder_` is a member and so already exists here. Only the path is set; the database file
    // itself comes from the first command that creates it.
    database_ =
        options_.database.empty() ? "sqlite:" + (folder_.Path() / "keyfinch.db").string() : options_.database;
}

ServerProcess::~ServerProcess() {
    // Stops the server before the members are destroyed, so it is told to exit while its folder is
    // still there. A destructor can't return the status, so a test that cares about a clean exit
    // calls Stop() itself.
    if (pid_ > 0) {
        (void)Stop();
    }
}

std::string ServerProcess::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string ServerProcess::Log() const {
    return ReadWholeFile(folder_.Path() / "server.log");
}

bool ServerProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks before checking the deadline, so a timeout of 0 still reads the log once. The log
    // spans all runs, so text from before a restart matches too.
    while (Log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

common::Result<ChildResult> ServerProcess::RunCommand(std::vector<std::string> args,
                                                      const std::string& password) const {
    std::vector<std::string> argv{BinaryPath().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--database");
    argv.push_back(database_);
    ChildOptions child;
    if (!password.empty()) {
        // Goes through the environment, which keeps the password out of the argument list.
        child.extraEnvironment.emplace_back("KEYFINCH_PASSWORD", password);
    }
    return RunChild(argv, child);
}

// Checks two kinds of failure for each command: one that could not be run, and one that ran but
// exited with a code other than 0, whose output goes into the error. Accounts get the minimum
// hashing cost here whatever `passwordCost` says, as that option is for `serve`.
common::Status ServerProcess::Prepare() {
    for (const auto& account : options_.accounts) {
        auto added =
            RunCommand({"account", "add", account.name, "--role", account.role, "--password-cost", "minimum"},
                       account.password);
        if (!added.ok()) {
            return common::Error{added.error()};
        }
        if (added.value().exitCode != 0) {
            return common::Error{"account add " + account.name + " failed:\n" + added.value().output};
        }
    }
    if (!options_.codesFile.empty()) {
        auto imported = RunCommand({"codes", "import", options_.codesFile.string()});
        if (!imported.ok()) {
            return common::Error{imported.error()};
        }
        if (imported.value().exitCode != 0) {
            return common::Error{"codes import failed:\n" + imported.value().output};
        }
    }
    // Set only after all commands succeeded, so a Start() after a failure begins again with the
    // first account.
    prepared_ = true;
    return {};
}

common::Status ServerProcess::Start() {
    if (pid_ > 0) {
        return common::Error{"the server is already running"};
    }
    if (!prepared_) {
        if (auto ready = Prepare(); !ready.ok()) {
            return ready;
        }
    }
    // Port 0 asks for any free port; Launch() learns the real one from the log.
    return Launch(0);
}

common::Status ServerProcess::Restart() {
    if (pid_ > 0) {
        return common::Error{"the server is still running"};
    }
    // Skips Prepare(), so it relies on an earlier successful Start(). Before that `port_` is 0 and
    // would mean any free port.
    return Launch(port_);
}

common::Status ServerProcess::Launch(std::uint16_t port) {
    const auto logFile = folder_.Path() / "server.log";
    // Measured before the spawn, so the search covers only what this run writes. Otherwise a
    // restart would find the previous run's line and report success before the new process
    // listens.
    const std::size_t offset = ReadWholeFile(logFile).size();
    std::vector<std::string> argv{BinaryPath().string(),
                                  "serve",
                                  "--listen",
                                  "127.0.0.1:" + std::to_string(port),
                                  "--database",
                                  database_,
                                  "--threads",
                                  std::to_string(options_.threads),
                                  "--password-cost",
                                  options_.passwordCost,
                                  "--access-lifetime",
                                  std::to_string(options_.accessLifetime.count()),
                                  "--refresh-lifetime",
                                  std::to_string(options_.refreshLifetime.count())};
    if (options_.accounts.empty() && options_.codesFile.empty()) {
        argv.push_back("--create");  // nothing was prepared, so no SQLite file exists yet
    }
    argv.insert(argv.end(), options_.extraServeArgs.begin(), options_.extraServeArgs.end());
    // Inserted last and at the front, so the launcher's words precede the binary: prlimit, its
    // options, "--", then the server path and "serve".
    argv.insert(argv.begin(), options_.launcher.begin(), options_.launcher.end());
    ChildOptions child;
    child.outputFile = logFile;
    child.extraEnvironment = options_.serveEnvironment;
    auto pid = SpawnChild(argv, child);
    if (!pid.ok()) {
        return common::Error{pid.error()};
    }
    // Stored before the wait, since the polling and the Kill() below work on it.
    pid_ = pid.value();
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto found = ListeningPort(ReadWholeFile(logFile), offset); found != 0) {
            port_ = found;
            return {};
        }
        // Notices an early exit, so a server that fails at once is reported with its log within
        // milliseconds instead of after the full timeout. Clearing `pid_` keeps the destructor
        // from signalling a process that is gone.
        if (auto code = PollChild(pid_)) {
            pid_ = -1;
            return common::Error{"keyfinch-server exited with " + std::to_string(*code) +
                                 " before listening:\n" + Log()};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Killed before Log() is read, so the message holds all the server wrote and no child is left
    // running after a failed start.
    Kill();
    return common::Error{"keyfinch-server did not start listening in time:\n" + Log()};
}

// Stopping when nothing runs counts as success, so it can be called twice. An exit code other than
// 0 is an error here, with the log attached.
common::Status ServerProcess::Stop() {
    if (pid_ <= 0) {
        return {};
    }
    const auto code = TerminateChild(pid_, kStopTimeout);
    if (!code) {
        return common::Error{"keyfinch-server did not stop after SIGTERM"};
    }
    if (*code != 0) {
        return common::Error{"keyfinch-server exited with " + std::to_string(*code) + " after SIGTERM:\n" +
                             Log()};
    }
    return {};
}

// Unlike Stop(), sends no signal and returns any exit code as a value, leaving the test to judge
// it. After a timeout `pid_` is kept, so the test can wait again or call Stop().
common::Result<int> ServerProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return common::Error{"the server is not running"};
    }
    auto code = WaitForChild(pid_, timeout);
    if (!code) {
        return common::Error{"keyfinch-server is still running"};
    }
    pid_ = -1;
    return *code;
}

// Leaves `port_` and `prepared_` alone, so Restart() comes back on the same port with the data the
// crash left behind.
void ServerProcess::Kill() {
    KillChild(pid_, kStopTimeout);
}

}  // namespace kftest
