#pragma once
// The real keyfinch-server as a child process, for tests that talk to it over HTTP.
//
//   kftest::ServerProcess server;                      // reader + admin accounts, sample codes
//   ASSERT_TRUE(server.Start().ok()) << server.Log();  // fresh SQLite file, free port on 127.0.0.1
//   client.apiEndpoint = server.BaseUrl();             // "http://127.0.0.1:PORT"
//   ... server.Stop(); server.Restart();               // same database, same port
//
// Start() prepares the database once (accounts through `account add`, codes through
// `codes import`), then runs `serve --listen 127.0.0.1:0` and waits for its "listening on" line.
// Passwords are hashed at the minimum Argon2 cost so logins stay cheap under sanitizers. The
// destructor stops the server with SIGTERM and removes its temporary folder. Use from one test
// thread; the binary comes from the build tree (KEYFINCH_BINARY_DIR).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Result.h"
#include "support/ChildProcess.h"

namespace kftest {

struct ServerAccount {
    std::string name;
    std::string password;
    std::string role;  // "reader" or "admin"
};

struct ServerOptions {
    std::vector<ServerAccount> accounts{{"reader", "reader-password", "reader"},
                                        {"admin", "admin-password", "admin"}};
    // Codes imported before the first start; empty for none. Defaults to assets/sample-codes.json.
    std::filesystem::path codesFile = SampleCodesFile();
    // Empty: a new SQLite file in the server's temporary folder. Else a database URL
    // (e.g. from PostgresCluster::CreateDatabase), whose schema the server creates.
    std::string database;
    std::chrono::seconds accessLifetime{20 * 60};
    std::chrono::seconds refreshLifetime{14 * 24 * 60 * 60};
    int threads = 2;
    // The serve command's --password-cost (the cost of the decoy check for unknown names).
    std::string passwordCost = "minimum";
    std::vector<std::string> extraServeArgs;  // e.g. {"--tls-cert", ..., "--tls-key", ...}
    // Words `serve` runs under (e.g. {"/usr/bin/prlimit", "--fsize=200000", "--"}); the commands
    // that prepare the database do not.
    std::vector<std::string> launcher;
    // Added to the environment of `serve` (e.g. the push server key and the broker account).
    std::vector<std::pair<std::string, std::string>> serveEnvironment;

    static std::filesystem::path SampleCodesFile();
    // Writes an import file of `count` alike codes ("P0000-AAAAA-BBBBB-CCCCC-DDDDD", ... for
    // prefix 'P'), for a large list; returns `file`.
    static std::filesystem::path WriteManyCodes(const std::filesystem::path& file, int count, char prefix);
};

class ServerProcess {
public:
    explicit ServerProcess(ServerOptions options = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Prepares the database on the first call, starts the server and waits until it listens.
    common::Status Start();
    // SIGTERM, then waits for the exit; an error unless it exited with 0.
    common::Status Stop();
    // SIGKILL, then waits: a crash, with no chance to clean up.
    void Kill();
    // Start again on the same database and port (after Stop or Kill).
    common::Status Restart();
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits for a server that was told to stop some other way (e.g. a signal sent with Pid()):
    // its exit code, or an error when it is still running after `timeout`.
    common::Result<int> WaitForExit(std::chrono::milliseconds timeout);

    std::uint16_t Port() const { return port_; }
    std::string BaseUrl() const;  // "http://127.0.0.1:PORT"
    const std::string& Database() const { return database_; }
    const std::filesystem::path& Folder() const { return folder_.Path(); }
    // Everything the server wrote (error log and access log) across its runs.
    std::string Log() const;
    // Polls Log() until `text` appears; false when it has not after `timeout`.
    bool WaitForLog(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Runs `keyfinch-server ARGS... --database DB` (e.g. {"codes", "export"}) to completion.
    // `password` is passed as KEYFINCH_PASSWORD when not empty.
    common::Result<ChildResult> RunCommand(std::vector<std::string> args,
                                           const std::string& password = {}) const;

    static std::filesystem::path BinaryPath();

private:
    common::Status Prepare();
    common::Status Launch(std::uint16_t port);

    ServerOptions options_;
    TempFolder folder_{"keyfinch-server"};
    std::string database_;
    bool prepared_ = false;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace kftest
