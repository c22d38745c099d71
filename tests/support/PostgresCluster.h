#pragma once
// A throw-away PostgreSQL cluster for tests, one per test process, made on first use:
//
//   auto url = kftest::PostgresOrSkip();  // a fresh, empty database (e.g. for ServerOptions::database)
//   if (!url) {
//       return;                            // skipped (no PostgreSQL here) or failed, with the reason
//   }
//
// initdb and pg_ctl (from /usr/lib/postgresql/*/bin or PATH) run in a private temporary folder;
// when the test runs as root they run as "nobody" through runuser, because PostgreSQL refuses to
// run as root. The server listens on a Unix socket in that folder only (no TCP port, so parallel
// test processes never collide), trusts local connections, and skips fsync (it is thrown away).
// Stopped and removed at process exit. Thread-safe.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/Result.h"
#include "support/ChildProcess.h"

namespace kftest {

class PostgresCluster {
public:
    static PostgresCluster& Shared();
    ~PostgresCluster();

    // False when PostgreSQL's server programs are not installed; Problem() says what is missing.
    bool Installed() const { return !binDir_.empty(); }
    // Starts the cluster if it is not running yet; an error (with PostgreSQL's log) if it cannot.
    common::Status EnsureRunning();
    // Creates a database with a new name and returns its URL for keyfinch-server --database.
    common::Result<std::string> CreateDatabase();
    // Drops a database made by CreateDatabase (its URL), ending the connections still open to it.
    common::Status DropDatabase(const std::string& url);
    // Stops the running cluster the way an operator does (fast: open connections are told and
    // closed), keeping its data; StartAgain brings it back and waits until it accepts connections.
    // For tests of outages: the cluster is shared by the tests of one process.
    common::Status Stop();
    common::Status StartAgain();
    // Freezes the postmaster (SIGSTOP), so new connections hang while open ones still answer, as
    // with a stuck server; Resume (SIGCONT) lets it go on.
    common::Status Pause();
    common::Status Resume();
    const std::string& Problem() const { return problem_; }

private:
    PostgresCluster();
    std::vector<std::string> AsPostgresUser(std::vector<std::string> argv) const;
    common::Status Start();
    common::Status Launch();
    common::Status PgCtl(const std::vector<std::string>& arguments, const char* what);

    std::mutex lock_;
    std::filesystem::path binDir_;
    std::string problem_;
    std::unique_ptr<TempFolder> folder_;
    bool running_ = false;
    bool failed_ = false;
    std::string failure_;
    int databases_ = 0;
};

// A fresh database on the shared cluster. Without PostgreSQL the current test is marked skipped,
// and when the database cannot be made it fails; either way nothing is returned and the caller
// returns at once (from SetUp too: the test body is then not run).
std::optional<std::string> PostgresOrSkip();

}  // namespace kftest
