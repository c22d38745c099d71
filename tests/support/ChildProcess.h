#pragma once
// Starting helper programs from tests (the code service, PostgreSQL's tools): spawn with output
// sent to a file, wait, signal. Used by ServerProcess and PostgresCluster; any test thread.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Result.h"
#include "support/TempFolder.h"

namespace kftest {

struct ChildOptions {
    std::vector<std::pair<std::string, std::string>> extraEnvironment;  // added to (or replacing in) ours
    std::filesystem::path outputFile;  // stdout and stderr appended here; empty: inherit ours
    std::filesystem::path errorFile;   // when set, stderr goes here instead of to outputFile
    bool separateErrors = false;       // RunChild: keep stderr apart in ChildResult::errors
    std::optional<std::string> input;  // written to the child's stdin; none: /dev/null
};

// Starts `argv` (argv[0] a path) and returns its pid.
common::Result<pid_t> SpawnChild(const std::vector<std::string>& argv, const ChildOptions& options);

// Waits for `pid` for at most `timeout`; its exit code (128 + signal when killed), or nullopt on
// timeout (the child is then left running).
std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds timeout);

// Exit code if `pid` has ended (reaping it), nullopt while it runs.
std::optional<int> PollChild(pid_t pid);

// SIGKILL and wait (at most `timeout`); `pid` becomes -1. Nothing when `pid` is not a child's.
void KillChild(pid_t& pid, std::chrono::milliseconds timeout);

// SIGTERM and wait up to `timeout` for its exit code; a child still running then is killed
// (nullopt). `pid` becomes -1 either way.
std::optional<int> TerminateChild(pid_t& pid, std::chrono::milliseconds timeout);

struct ChildResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together, or stdout alone with separateErrors
    std::string errors;  // stderr, with separateErrors
};

// Runs `argv` to completion (at most `timeout`, then SIGKILL) and returns its exit code and output.
common::Result<ChildResult> RunChild(const std::vector<std::string>& argv, ChildOptions options,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

std::string ReadWholeFile(const std::filesystem::path& path);

// A line of /proc/PID/status in KiB: "VmRSS" (the resident set now) or "VmHWM" (its peak); -1
// when there is none.
long ResidentKib(pid_t pid, const std::string& field);

}  // namespace kftest
