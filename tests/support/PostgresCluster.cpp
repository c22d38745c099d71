/*
 * Sets up one PostgreSQL cluster per test process and hands out databases on it. PostgresOrSkip
 * goes through Shared to CreateDatabase, which calls EnsureRunning; the first such call runs
 * initdb and starts the server, later ones find it running. The state lies in folder_, running_
 * and failed_: no folder means no start was tried, a folder without running_ means stopped or
 * failed. Start, Launch and PgCtl take no lock themselves and are called with lock_ held.
 */
#include "support/PostgresCluster.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kftest {
namespace {

constexpr const char* kSuperuser = "keyfinch";
constexpr const char* kPort = "5432";  // only names the socket file inside our own folder

std::filesystem::path FindBinDir() {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // With the error code, a missing directory gives an empty loop instead of an exception, and
    // the search goes on to PATH.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        if (std::filesystem::exists(entry.path() / "bin" / "initdb")) {
            found.push_back(entry.path() / "bin");
        }
    }
    if (!found.empty()) {
        // The newest version; directory names are major versions.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            // Compared as numbers, because as text "9" would sort after "16". The version is the
            // folder above bin, and a name that is no number counts as 0, so it is picked only
            // when nothing higher was found.
            return std::atoi(a.parent_path().filename().c_str()) <
                   std::atoi(b.parent_path().filename().c_str());
        });
        return found.back();
    }
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::filesystem::path dir(std::string(rest.substr(0, colon)));
            if (std::filesystem::exists(dir / "initdb") && std::filesystem::exists(dir / "pg_ctl")) {
                return dir;
            }
            // Without another colon the whole rest was the last entry, and an empty rest ends the
            // loop: "/a:/b" gives /a, then /b.
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    return {};
}

}  // namespace

PostgresCluster& PostgresCluster::Shared() {
    // A function-local static is built once even when threads race to the first call, and its
    // destructor stops the server at normal process exit.
    static PostgresCluster cluster;
    return cluster;
}

PostgresCluster::PostgresCluster() : binDir_(FindBinDir()) {
    if (binDir_.empty()) {
        problem_ =
            "PostgreSQL is not installed (no initdb under /usr/lib/postgresql/*/bin or on PATH); "
            "scripts/setup.sh installs it";
    }
}

PostgresCluster::~PostgresCluster() {
    if (running_) {
        // Immediate mode skips the shutdown checkpoint, which is pointless for data about to be
        // thrown away. Waiting with -w matters because folder_ is destroyed after this body, and
        // the server should no longer be using it then.
        const auto data = (folder_->Path() / "data").string();
        (void)RunChild(
            AsPostgresUser({(binDir_ / "pg_ctl").string(), "-D", data, "-m", "immediate", "-w", "stop"}), {},
            std::chrono::seconds(30));
    }
}

std::vector<std::string> PostgresCluster::AsPostgresUser(std::vector<std::string> argv) const {
    if (geteuid() != 0) {
        return argv;
    }
    // The "--" ends runuser's own options, so that flags such as -D reach the wrapped program.
    std::vector<std::string> wrapped{"/usr/sbin/runuser", "-u", "nobody", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

common::Status PostgresCluster::EnsureRunning() {
    std::lock_guard lock(lock_);
    if (!Installed()) {
        return common::Error{problem_};
    }
    if (running_) {
        return {};
    }
    // A failed start is remembered: later calls get the first error at once instead of each
    // waiting through another initdb.
    if (failed_) {
        return common::Error{failure_};
    }
    // Here the cluster was started and then ended by Stop. Calling Start would replace folder_ and
    // lose the data that StartAgain is meant to bring back.
    if (folder_) {
        return common::Error{"the cluster was stopped (StartAgain brings it back)"};
    }
    auto started = Start();
    if (!started.ok()) {
        failed_ = true;
        failure_ = started.error();
    }
    return started;
}

common::Status PostgresCluster::Start() {
    folder_ = std::make_unique<TempFolder>("kfpg");
    const auto dir = folder_->Path();
    if (geteuid() == 0) {
        // As root, initdb runs as nobody and must create the data directory inside this folder, so
        // the folder changes owner first.
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            return common::Error{"cannot hand " + dir.string() + " to the user nobody"};
        }
    }
    const auto data = (dir / "data").string();
    // Trust authentication lets the client tools connect as kSuperuser without a password,
    // whichever system user runs them.
    auto init = RunChild(AsPostgresUser({(binDir_ / "initdb").string(), "-D", data, "-U", kSuperuser, "-A",
                                         "trust", "-E", "UTF8", "--locale=C", "--no-sync"}),
                         {}, std::chrono::seconds(120));
    if (!init.ok()) {
        return common::Error{init.error()};
    }
    if (init.value().exitCode != 0) {
        return common::Error{"initdb failed:\n" + init.value().output};
    }
    if (auto launched = Launch(); !launched.ok()) {
        return launched;
    }
    running_ = true;
    return {};
}

// Start and StartAgain share this step, so a restarted server gets the same socket folder, port
// and settings, and URLs handed out earlier stay valid.
common::Status PostgresCluster::Launch() {
    const auto dir = folder_->Path();
    const std::string options = "-k " + dir.string() + " -p " + kPort +
                                " -c listen_addresses='' -c fsync=off -c synchronous_commit=off"
                                " -c full_page_writes=off -c max_connections=200";
    const auto log = (dir / "postgres.log").string();
    return PgCtl({"-l", log, "-o", options, "-w", "-t", "60", "start"}, "start");
}

common::Status PostgresCluster::PgCtl(const std::vector<std::string>& arguments, const char* what) {
    std::vector<std::string> argv{(binDir_ / "pg_ctl").string(), "-D", (folder_->Path() / "data").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The 90 seconds exceed the 60 that the callers give pg_ctl through -t, so pg_ctl normally
    // gives up first and its own message can be reported with the server log.
    auto run = RunChild(AsPostgresUser(argv), {}, std::chrono::seconds(90));
    if (!run.ok()) {
        return common::Error{run.error()};
    }
    if (run.value().exitCode != 0) {
        return common::Error{std::string("pg_ctl ") + what + " failed:\n" + run.value().output + "\n" +
                             ReadWholeFile(folder_->Path() / "postgres.log")};
    }
    return {};
}

common::Status PostgresCluster::Stop() {
    std::lock_guard lock(lock_);
    if (!running_) {
        return common::Error{"the cluster is not running"};
    }
    auto stopped = PgCtl({"-m", "fast", "-w", "-t", "60", "stop"}, "stop");
    // When the stop fails, running_ stays true, so the destructor still tries to shut the server
    // down.
    if (stopped.ok()) {
        running_ = false;
    }
    return stopped;
}

namespace {

common::Status SignalPostmaster(const std::filesystem::path& data, int signal) {
    std::istringstream pidFile(ReadWholeFile(data / "postmaster.pid"));
    pid_t pid = 0;
    // The first line of postmaster.pid is the process ID. Zero and negative values are refused
    // because kill would take them as process groups, not as one process.
    if (!(pidFile >> pid) || pid <= 0 || kill(pid, signal) != 0) {
        return common::Error{"cannot signal the postmaster of " + data.string()};
    }
    return {};
}

}  // namespace

common::Status PostgresCluster::Pause() {
    std::lock_guard lock(lock_);
    return running_ ? SignalPostmaster(folder_->Path() / "data", SIGSTOP) : common::Error{"not running"};
}

common::Status PostgresCluster::Resume() {
    std::lock_guard lock(lock_);
    return running_ ? SignalPostmaster(folder_->Path() / "data", SIGCONT) : common::Error{"not running"};
}

common::Status PostgresCluster::StartAgain() {
    std::lock_guard lock(lock_);
    // Needs an earlier start, since Launch reuses the data directory in folder_ and does not run
    // initdb.
    if (running_ || !folder_) {
        return common::Error{"the cluster is running or was never started"};
    }
    auto started = Launch();
    if (started.ok()) {
        running_ = true;
    }
    return started;
}

common::Result<std::string> PostgresCluster::CreateDatabase() {
    // EnsureRunning takes lock_ itself and std::mutex is not recursive, so the lock for the
    // counter is taken only after it returns.
    if (auto running = EnsureRunning(); !running.ok()) {
        return common::Error{running.error()};
    }
    std::string name;
    {
        std::lock_guard lock(lock_);
        // The counter makes names unique within the process: with process ID 42 the first database
        // is keyfinch_42_1, the next keyfinch_42_2.
        name = "keyfinch_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
    }
    const auto dir = folder_->Path().string();
    auto created = RunChild({(binDir_ / "createdb").string(), "-h", dir, "-p", kPort, "-U", kSuperuser, name},
                            {}, std::chrono::seconds(60));
    if (!created.ok()) {
        return common::Error{created.error()};
    }
    if (created.value().exitCode != 0) {
        return common::Error{"createdb failed:\n" + created.value().output};
    }
    // The part before the path names no host; libpq reads a host parameter that begins with a
    // slash as the folder of the Unix socket.
    return "postgresql://" + std::string(kSuperuser) + "@/" + name + "?host=" + dir + "&port=" + kPort;
}

common::Status PostgresCluster::DropDatabase(const std::string& url) {
    const auto begin = url.find("@/");
    const auto end = url.find('?');
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        return common::Error{"not a URL of CreateDatabase: " + url};
    }
    const std::string name = url.substr(begin + 2, end - begin - 2);
    auto dropped = RunChild({(binDir_ / "dropdb").string(), "--force", "-h", folder_->Path().string(), "-p",
                             kPort, "-U", kSuperuser, name},
                            {}, std::chrono::seconds(60));
    if (!dropped.ok()) {
        return common::Error{dropped.error()};
    }
    if (dropped.value().exitCode != 0) {
        return common::Error{"dropdb failed:\n" + dropped.value().output};
    }
    return {};
}

std::optional<std::string> PostgresOrSkip() {
    auto& cluster = PostgresCluster::Shared();
    if (!cluster.Installed()) {
        // GTEST_SKIP contains a return without a value, which this function cannot have; the
        // lambda gives it a void function to leave. The skip is recorded on the current test all
        // the same.
        [&] { GTEST_SKIP() << cluster.Problem(); }();
        return std::nullopt;
    }
    auto url = cluster.CreateDatabase();
    if (!url.ok()) {
        // ADD_FAILURE marks the test failed but does not leave the function.
        ADD_FAILURE() << url.error();
        return std::nullopt;
    }
    return std::move(url).value();
}

}  // namespace kftest
