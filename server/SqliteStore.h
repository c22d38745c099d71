#pragma once
// The embedded store: one SQLite file in WAL mode with synchronous=FULL, so a commit has reached
// the disk (the WAL is fsynced) before any write is answered. Readers have a pool of connections
// of their own and, WAL readers being what they are, never wait for a writer, not even one in
// another process. Every write goes to one writer thread, which runs all the writes waiting at
// that moment in one transaction (each inside its own savepoint, so one failing write fails alone)
// and answers each of them only after that transaction committed: concurrent writes share one
// fsync, and durability is that of a transaction per write. A write that cannot start within
// `writeWait` of being queued (another process holding the lock) fails as busy. Thread-safe.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "server/LivenessFile.h"
#include "server/OwnCodeCommits.h"
#include "server/SchemaSteps.h"
#include "server/Store.h"

namespace server {

class SqliteDatabase;

// Process-wide SQLite set-up: call once, first thing in main, before any database opens (later
// it fails and changes nothing). False when SQLite refused it.
bool ConfigureSqliteForProcess();

class SqliteStore final : public Store {
public:
    // Opens or creates the file and brings its schema to the current version.
    // `connections` read connections, and one for writing.
    static common::Result<std::unique_ptr<SqliteStore>> Open(
        const std::string& path, int connections,
        std::chrono::milliseconds writeWait = std::chrono::seconds{5});
    ~SqliteStore() override;
    // The schema steps in this store's dialect, in order (see SchemaSteps.h).
    static std::span<const MigrationStep> Migrations();

    common::Result<int> AddAccount(std::string_view name, Role role, std::string_view passwordHash) override;
    common::Result<std::optional<Account>> FindAccount(std::string_view name) override;
    common::Result<std::vector<Account>> ListAccounts() override;
    common::Result<bool> RemoveAccount(std::string_view name) override;
    common::Result<std::int64_t> AccountRemovals() override;
    // Instances are told alive by their byte of the LivenessFile beside the database.
    common::Result<std::vector<std::int64_t>> ServersBehind(std::int64_t removals) override;

    common::Result<int> CreateSession(const NewSession& session, common::DateTime now) override;
    void CreateSessionAsync(const NewSession& session, common::DateTime now, Then<int> done) override;
    common::Result<std::optional<SessionRecord>> FindSessionById(int id) override;
    common::Result<std::optional<SessionRecord>> FindSessionByAccessHash(
        std::string_view accessHash) override;
    common::Result<bool> RotateSession(int id, std::string_view expectedRefreshHash,
                                       const NewSession& replacement) override;
    common::Result<bool> DeleteSession(int id) override;
    common::Result<int> PurgeExpiredSessions(common::DateTime now) override;

    common::Result<std::vector<StoredCode>> ListCodes() override;
    common::Result<CodeWrite> InsertCode(const CodeFields& fields) override;
    common::Result<CodeWrite> UpdateCode(int id, const CodeChange& change) override;
    common::Result<bool> DeleteCode(int id) override;
    common::Result<int> ImportCodes(const std::vector<CodeFields>& codes, ImportMode mode) override;
    void InsertCodeAsync(const CodeFields& fields, Then<CodeWrite> done) override;
    void UpdateCodeAsync(int id, const CodeChange& change, Then<CodeWrite> done) override;
    void DeleteCodeAsync(int id, Then<bool> done) override;
    void FinishWrites() override;
    // While the writer is idle and its last commit was quick (see WriteBatcher::CommitsAtOnce).
    bool ChangesCommitAtOnce() const override;
    // Writes handed to the writer and not answered yet, e.g. queued behind another process's lock.
    std::uint64_t PendingWrites();
    // Here an outage is another connection holding the write lock: told when writes start to
    // wait for it (and each time the count of waiting writes changed), and when it is free again.
    void ReportOutagesTo(std::function<void(const std::string&)> log) override;

    // A watcher thread polls PRAGMA data_version (10 times a second) and, when another
    // connection committed, looks again. Only accounts removed by any other connection (the
    // account command) can be told apart cheaply: it reports the accounts that are left, and then
    // records how many removals it has caught up with, under its instance number. The
    // codes carry a count of changes kept by triggers: when that moved by more than this
    // process's own commits (OwnCodeCommits), the codes are reported changed.
    void WatchSessionEnds(std::function<void(const SessionsEnded&)> onEnded) override;
    void WatchCodeChanges(std::function<void()> onChange) override;
    // The looks the watcher has ended so far, for a test that must know one began after its change.
    std::uint64_t ChangeLooks() const { return changeLooks_; }
    std::string OpenNotice() const override { return openNotice_; }
    WriteQueueStats WriteQueue() const override;

private:
    // A pooled connection, returned to the pool when the lease ends.
    class Lease;
    // The writer thread and its queue.
    class Writer;

    SqliteStore(std::string path, std::chrono::milliseconds writeWait);
    void StartWatching();
    // This process's byte of the LivenessFile beside the database; null when it cannot be held.
    LivenessFile* Liveness();
    Lease Borrow();
    void GiveBack(std::unique_ptr<SqliteDatabase> connection);

    // Runs `work` on the writer thread inside a savepoint of the next batch's transaction, and
    // hands its result to `done` once that transaction committed; an exception from `work` rolls
    // back this write alone and becomes its error. Write waits for the result instead.
    template <typename T, typename Work>
    void WriteAsync(Work work, Then<T> done);
    template <typename T, typename Work>
    common::Result<T> Write(Work work);
    template <typename T, typename Work>
    common::Result<T> Read(Work&& work);

    std::string path_;
    std::string openNotice_;
    const std::chrono::milliseconds writeWait_;
    std::mutex poolLock_;
    std::condition_variable poolReady_;
    std::vector<std::unique_ptr<SqliteDatabase>> idle_;

    std::mutex watchLock_;
    std::condition_variable watchWake_;
    bool stopWatching_ = false;
    std::function<void(const SessionsEnded&)> onSessionsEnded_;  // under watchLock_
    std::function<void()> onCodesChanged_;                       // under watchLock_
    std::thread watcher_;
    std::atomic<std::uint64_t> changeLooks_ = 0;
    std::once_flag livenessOpened_;
    std::unique_ptr<LivenessFile> liveness_;
    OwnCodeCommits ownCodeCommits_;   // told by the writer, read by the watcher
    std::unique_ptr<Writer> writer_;  // last: its thread finishes queued writes before the rest goes
};

}  // namespace server
