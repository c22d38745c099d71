/*
 * Starts programs as child processes for tests, feeds them input, and collects their exit codes
 * and output. SpawnChild prepares descriptors, arguments and environment and hands back a pid;
 * PollChild is the one place that reaps it, and the waiting and killing functions are built on it.
 * RunChild joins these steps into one call that sends output to files in a temporary folder and
 * reads them back. A child's exit code can be collected once, so a pid must not be waited for
 * again after its code was returned.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kftest {
namespace {

// An entry in `extra` displaces an inherited one of the same name. The "=" belongs to the
// comparison: with `A` in `extra`, "A=1" is dropped but "AB=1" stays.
std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : extra) {
            if (text.starts_with(name + "=")) {
                replaced = true;
            }
        }
        if (!replaced) {
            merged.emplace_back(text);
        }
    }
    for (const auto& [name, value] : extra) {
        merged.push_back(name + "=" + value);
    }
    return merged;
}

// The result points into the strings of `texts`, so that vector must stay alive and unchanged
// until the spawn is done.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    // posix_spawn finds the end of both argument and environment lists by this null entry.
    pointers.push_back(nullptr);
    return pointers;
}

// Follows the shell's convention for a death by signal: SIGKILL is 9, so a killed child gives 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

common::Result<pid_t> SpawnChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) {
        return common::Error{"nothing to run"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int inputPipe[2] = {-1, -1};
    if (options.input) {
        // Close-on-exec keeps both pipe ends out of the started program, while the dup2 copy on
        // stdin stays open. Were the write end inherited, the child would hold its own input open
        // and wait for an end that cannot come.
        if (pipe2(inputPipe, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return common::Error{std::string("pipe: ") + std::strerror(errno)};
        }
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    const std::string output = options.outputFile.string();
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (options.errorFile.empty()) {
            // File actions run in the order they were added, so stdout already leads to the file
            // here. Both streams then share one open file, and their writes land in the order they
            // were made.
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
    }
    const std::string errors = options.errorFile.string();
    if (!errors.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergedEnvironment(options.extraEnvironment);
    auto argPointers = Pointers(args);
    auto envPointers = Pointers(env);
    // The child starts with SIGPIPE at its default, as from a shell, whatever this process set
    // (a test that ignores it would otherwise hide a child that dies of it).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // The program is taken as a path, without a search through PATH. The error comes back as the
    // return value, which is why strerror gets `rc` and not errno.
    const int rc =
        posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (options.input) {
        // With the read end still open here, a child that quit early would cause no EPIPE, and a
        // write to the full pipe would block.
        close(inputPipe[0]);
        if (rc == 0) {
            const std::string& text = *options.input;
            std::size_t written = 0;
            // A child that stops reading early gets EPIPE here, not a SIGPIPE for the test.
            signal(SIGPIPE, SIG_IGN);
            while (written < text.size()) {
                const auto n = write(inputPipe[1], text.data() + written, text.size() - written);
                if (n <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(n);
            }
        }
        // Closing the last write end is what lets the child see the end of its input.
        close(inputPipe[1]);
    }
    if (rc != 0) {
        return common::Error{"cannot start " + args[0] + ": " + std::strerror(rc)};
    }
    return pid;
}

std::optional<int> PollChild(pid_t pid) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
        return ExitCodeOf(status);
    }
    return std::nullopt;
}

// The guard matters because kill treats 0 and negative pids as groups of processes. Setting `pid`
// to -1 makes a repeated call do nothing.
void KillChild(pid_t& pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGKILL);
    WaitForChild(pid, timeout);
    pid = -1;
}

// An empty result means there was no child to stop, or it outlasted `timeout` after SIGTERM and
// was sent SIGKILL. That second wait has its own `timeout`, so the call can take about twice as
// long.
std::optional<int> TerminateChild(pid_t& pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) {
        return std::nullopt;
    }
    kill(pid, SIGTERM);
    const auto code = WaitForChild(pid, timeout);
    if (!code) {
        KillChild(pid, timeout);
    }
    pid = -1;
    return code;
}

// Polls before looking at the clock, so a zero timeout still notices a child that has already
// ended. The pauses run 1, 2, 4, 8, 16 and then 20 ms: short children are noticed quickly, long
// ones cost little.
std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        if (auto code = PollChild(pid)) {
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

common::Result<ChildResult> RunChild(const std::vector<std::string>& argv, ChildOptions options,
                                     std::chrono::milliseconds timeout) {
    static std::atomic<int> counter = 0;
    TempFolder scratch("keyfinch-run");
    const int run = counter++;
    options.outputFile = scratch.Path() / ("out-" + std::to_string(run));
    if (options.separateErrors) {
        options.errorFile = scratch.Path() / ("err-" + std::to_string(run));
    }
    auto pid = SpawnChild(argv, options);
    if (!pid.ok()) {
        return common::Error{pid.error()};
    }
    auto code = WaitForChild(pid.value(), timeout);
    if (!code) {
        kill(pid.value(), SIGKILL);
        // Reaps the killed child, so that it has stopped writing before its output is read for the
        // message.
        WaitForChild(pid.value(), std::chrono::seconds(10));
        return common::Error{argv[0] + " did not finish in time; output:\n" +
                             ReadWholeFile(options.outputFile)};
    }
    return ChildResult{*code, ReadWholeFile(options.outputFile),
                       options.separateErrors ? ReadWholeFile(options.errorFile) : std::string()};
}

// A file that cannot be opened reads as an empty string.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// For field "VmRSS", a line "VmRSS:   1234 kB" gives 1234: stol skips the leading blanks and stops
// at the unit. The field must hold a number, as stol throws otherwise; a process that is gone or a
// field not listed gives -1.
long ResidentKib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

}  // namespace kftest
