#pragma once
// The shared store: PostgreSQL through libpqxx, for several server instances on one database.
// Each code change sends NOTIFY in its transaction (so it is delivered only on commit); a listener
// thread LISTENs and tells this instance to reload its code list. Ended or rotated sessions and
// removed accounts are announced the same way on a channel of their own. Connections come from a pool
// that grows on demand up to a limit; a broken connection is dropped, not reused, an idle one the
// server closed (a restart) is replaced before use, and a transaction whose link broke before its
// COMMIT runs once more on a fresh connection. Connecting and each statement have time limits, so
// a server that is down or stuck fails requests quickly. The API's code changes queue to a writer
// thread that runs those waiting together in one transaction (WriteBatcher). Thread-safe.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "server/OutageLog.h"
#include "server/SchemaSteps.h"
#include "server/Store.h"
#include "server/WriteBatcher.h"

namespace pqxx {
class transaction_base;
}

namespace server {

class PostgresStore final : public Store {
public:
    // Connects and brings the schema to the current version; concurrent starts of several
    // instances serialise on an advisory lock.
    static common::Result<std::unique_ptr<PostgresStore>> Open(const std::string& url, int connections,
                                                               DatabaseTimeouts timeouts = {});
    ~PostgresStore() override;
    // The schema steps in this store's dialect, in order (see SchemaSteps.h).
    static std::span<const MigrationStep> Migrations();

    common::Result<int> AddAccount(std::string_view name, Role role, std::string_view passwordHash) override;
    common::Result<std::optional<Account>> FindAccount(std::string_view name) override;
    common::Result<std::vector<Account>> ListAccounts() override;
    common::Result<bool> RemoveAccount(std::string_view name) override;
    common::Result<std::int64_t> AccountRemovals() override;
    // Instances are told alive by the advisory lock their listener's connection holds.
    common::Result<std::vector<std::int64_t>> ServersBehind(std::int64_t removals) override;

    common::Result<int> CreateSession(const NewSession& session, common::DateTime now) override;
    // Sign-ins share the code changes' transactions, each in a savepoint.
    void CreateSessionAsync(const NewSession& session, common::DateTime now, Then<int> done) override;
    common::Result<int> PurgeExpiredSessions(common::DateTime now) override;
    common::Result<std::optional<SessionRecord>> FindSessionById(int id) override;
    common::Result<std::optional<SessionRecord>> FindSessionByAccessHash(
        std::string_view accessHash) override;
    common::Result<bool> RotateSession(int id, std::string_view expectedRefreshHash,
                                       const NewSession& replacement) override;
    common::Result<bool> DeleteSession(int id) override;

    common::Result<std::vector<StoredCode>> ListCodes() override;
    common::Result<CodeWrite> InsertCode(const CodeFields& fields) override;
    common::Result<CodeWrite> UpdateCode(int id, const CodeChange& change) override;
    common::Result<bool> DeleteCode(int id) override;
    common::Result<int> ImportCodes(const std::vector<CodeFields>& codes, ImportMode mode) override;
    // Code changes from the API share transactions (see WriteBatcher), each in a savepoint.
    void InsertCodeAsync(const CodeFields& fields, Then<CodeWrite> done) override;
    void UpdateCodeAsync(int id, const CodeChange& change, Then<CodeWrite> done) override;
    void DeleteCodeAsync(int id, Then<bool> done) override;
    void FinishWrites() override;

    void WatchCodeChanges(std::function<void()> onChange) override;
    void WatchSessionEnds(std::function<void(const SessionsEnded&)> onEnded) override;
    std::string OpenNotice() const override { return openNotice_; }
    WriteQueueStats WriteQueue() const override;
    void ReportOutagesTo(std::function<void(const std::string&)> log) override;

private:
    class Connection;  // one pqxx connection
    class Lease;
    enum class Reuse { IdleAllowed, FreshOnly };

    PostgresStore(const std::string& url, int connections, DatabaseTimeouts timeouts);
    common::Result<Lease> Borrow(Reuse reuse);
    void GiveBack(std::unique_ptr<Connection> connection);
    void StartListening();
    void ListenLoop();
    void TellCodesChanged();
    void TellSessionsEnded(const SessionsEnded& ended);

    // Runs `work(transaction)` in one transaction and commits it; any failure rolls back.
    template <typename T, typename Work>
    common::Result<T> Transact(Work&& work);
    using CodeBatcher = WriteBatcher<pqxx::transaction_base>;
    // One batch of code changes in one transaction, each in a subtransaction of its own; a link
    // lost before the COMMIT went out runs the batch once more on a fresh connection.
    void RunCodeBatch(std::vector<CodeBatcher::Job>& batch, std::vector<CodeBatcher::Answer>& answers);
    template <typename T, typename Work>
    void WriteCodeAsync(Work work, Then<T> done);

    std::string url_;
    std::chrono::milliseconds statementTimeout_;
    int maxConnections_ = 1;
    std::string openNotice_;
    OutageLog outages_{"PostgreSQL"};
    // Sent as the NOTIFY payload so the listener can skip changes this instance made itself.
    std::string instanceId_;

    std::mutex poolLock_;
    std::condition_variable poolReady_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0;

    std::mutex watchLock_;
    std::function<void()> onChange_;
    std::function<void(const SessionsEnded&)> onSessionsEnded_;
    std::condition_variable listening_;
    bool isListening_ = false;  // under watchLock_: the first LISTEN is in place
    std::atomic<bool> stopping_ = false;
    int wakeFd_ = -1;  // eventfd that interrupts the listener's wait on shutdown
    std::thread listener_;
    const std::chrono::milliseconds writeWait_;
    std::unique_ptr<CodeBatcher> codeWrites_;  // last: its threads borrow connections
};

}  // namespace server
