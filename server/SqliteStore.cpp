#include "server/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "server/SchemaSteps.h"
#include "server/SqliteDatabase.h"
#include "server/StoreRows.h"
#include "server/WriteBatcher.h"

namespace server {
namespace {

// How long a connection waits for another's lock before a statement fails as busy.
constexpr std::chrono::milliseconds kBusyWait{5000};

// The schema steps (see SchemaSteps.h) in SQLite's dialect; user_version counts those applied.
constexpr std::array<MigrationStep, kSchemaSteps.size()> kMigrations{{
    {kSchemaSteps[0], R"sql(
    CREATE TABLE accounts (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL UNIQUE,
        role TEXT NOT NULL CHECK (role IN ('reader', 'admin')),
        password_hash TEXT NOT NULL
    );
    CREATE TABLE sessions (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        access_hash TEXT NOT NULL UNIQUE,
        access_expiry INTEGER NOT NULL,
        refresh_hash TEXT NOT NULL,
        refresh_expiry INTEGER NOT NULL
    );
    CREATE INDEX sessions_by_refresh_expiry ON sessions(refresh_expiry);
    CREATE INDEX sessions_by_account ON sessions(account_id);
    CREATE TABLE codes (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        code TEXT NOT NULL,
        reward TEXT NOT NULL,
        platform TEXT NOT NULL,
        game TEXT NOT NULL,
        discovery INTEGER NOT NULL,
        expiry INTEGER
    );
    )sql"},
    {kSchemaSteps[1], "ALTER TABLE sessions ADD COLUMN previous_refresh_hash TEXT;"},
    // Outgoing work (DeliveryStore).
    {kSchemaSteps[2], R"sql(
    CREATE TABLE webhooks (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        url TEXT NOT NULL,
        topic TEXT NOT NULL,
        format TEXT NOT NULL CHECK (format IN ('json', 'discord')),
        secret TEXT NOT NULL,
        last_status TEXT NOT NULL DEFAULT '',
        failing INTEGER NOT NULL DEFAULT 0
    );
    CREATE TABLE webhook_deliveries (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        webhook_id INTEGER NOT NULL REFERENCES webhooks(id) ON DELETE CASCADE,
        body TEXT NOT NULL,
        first_queued INTEGER NOT NULL,
        next_try INTEGER NOT NULL,
        attempts INTEGER NOT NULL DEFAULT 0
    );
    CREATE INDEX webhook_deliveries_by_next_try ON webhook_deliveries(next_try);
    CREATE TABLE code_announcements (
        code TEXT PRIMARY KEY,
        code_id INTEGER NOT NULL,
        reward TEXT NOT NULL,
        game TEXT NOT NULL,
        message_id TEXT NOT NULL,
        sent INTEGER NOT NULL DEFAULT 0,
        next_try INTEGER NOT NULL DEFAULT 0
    );
    CREATE TABLE announced_through (last_code_id INTEGER);
    INSERT INTO announced_through VALUES (NULL);
    )sql"},
    // A count of changes to the codes by any connection, any program (the command line, a second
    // server, a tool): a server watching it sees when its list went out of date.
    {kSchemaSteps[3], R"sql(
    CREATE TABLE codes_changes (count INTEGER NOT NULL);
    INSERT INTO codes_changes VALUES (0);
    CREATE TRIGGER codes_count_insert AFTER INSERT ON codes BEGIN UPDATE codes_changes SET count = count + 1; END;
    CREATE TRIGGER codes_count_update AFTER UPDATE ON codes BEGIN UPDATE codes_changes SET count = count + 1; END;
    CREATE TRIGGER codes_count_delete AFTER DELETE ON codes BEGIN UPDATE codes_changes SET count = count + 1; END;
    )sql"},
    // The instance that holds a claim's lease (null: none, or one that cannot be told apart), so
    // that the claims of an instance that is gone are taken back at once.
    {kSchemaSteps[4],
     "ALTER TABLE webhook_deliveries ADD COLUMN claimed_by INTEGER; "
     "ALTER TABLE code_announcements ADD COLUMN claimed_by INTEGER;"},
    // How many accounts were removed, and how far each running server (by its instance number)
    // has caught up, its remembered tokens of those accounts dropped: the account command waits
    // for the servers still alive.
    {kSchemaSteps[5], R"sql(
    CREATE TABLE account_removals (count INTEGER NOT NULL);
    INSERT INTO account_removals VALUES (0);
    CREATE TABLE account_removals_seen (instance INTEGER PRIMARY KEY, count INTEGER NOT NULL);
    )sql"},
}};
static_assert(NamesTheSchemaSteps(kMigrations), "the SQLite steps are not the schema steps");

// A connection of the store: WAL, each commit on the disk before it is answered, foreign keys.
common::Result<std::unique_ptr<SqliteDatabase>> OpenConnection(const std::string& path) {
    auto db = SqliteDatabase::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, std::chrono::seconds{5});
    if (!db.ok()) {
        return db;
    }
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
        if (auto set = db.value()->Execute(pragma); !set.ok()) {
            return common::Error{"cannot set up " + path + ": " + set.error()};
        }
    }
    return db;
}

// The count of code changes the triggers keep; moved by every connection's inserts, updates and
// deletes of codes.
std::int64_t CodeChangeCount(SqliteDatabase& db) {
    auto count = OrThrow(db.Cached("SELECT count FROM codes_changes"));
    return OrThrow(count->Step()) ? count->Int(0) : 0;
}

}  // namespace

class SqliteStore::Lease {
public:
    Lease(SqliteStore& store, std::unique_ptr<SqliteDatabase> connection)
        : store_(store), connection_(std::move(connection)) {}
    ~Lease() {
        if (connection_) {
            store_.GiveBack(std::move(connection_));
        }
    }
    Lease(Lease&&) = default;
    SqliteDatabase& operator*() { return *connection_; }
    SqliteDatabase* operator->() { return connection_.get(); }

private:
    SqliteStore& store_;
    std::unique_ptr<SqliteDatabase> connection_;
};

// The batches of the store's WriteBatcher: all the writes of a batch in one BEGIN IMMEDIATE ...
// COMMIT, each inside a savepoint, answered only after the COMMIT; with synchronous=FULL that is
// one fsync for the batch. A batch whose transaction fails answers every write in it with the
// failure. The short way's batch does not wait for another connection's lock: it leaves its write
// to the batcher's thread. The connection is used by one batch at a time.
class SqliteStore::Writer {
public:
    using Batcher = WriteBatcher<SqliteDatabase>;

    Writer(std::unique_ptr<SqliteDatabase> db, OwnCodeCommits& ownCommits)
        : db_(std::move(db)),
          ownCommits_(ownCommits),
          batcher_([this](auto& batch, auto& answers) { RunBatch(batch, answers, LockWait::UpToDeadline); },
                   [this](auto& batch, auto& answers) { RunBatch(batch, answers, LockWait::None); }) {}

    // Where a wait for another connection's lock is told; see SqliteStore::ReportOutagesTo.
    void ReportTo(std::function<void(const std::string&)> report) {
        std::lock_guard lock(reportLock_);
        report_ = std::move(report);
    }
    Batcher& Queue() { return batcher_; }
    const Batcher& Queue() const { return batcher_; }
    // From now on each commit tells its code changes to OwnCodeCommits; the schema must hold
    // the count of changes by then.
    void TellCodeChanges() { tellCodeChanges_ = true; }

private:
    using Job = Batcher::Job;
    using Answer = Batcher::Answer;
    enum class LockWait { UpToDeadline, None };

    // How often a write kept waiting for another connection's lock looks again, and tells how
    // many writes wait when that count changed: a lock held for less goes untold.
    static constexpr std::chrono::milliseconds kLockReportSlice{50};

    // BEGIN IMMEDIATE, without waiting when the lock is held elsewhere (false, `batch` as it was).
    bool BeginIfFree(std::vector<Job>& batch, std::vector<Answer>& answers) {
        db_->BusyTimeout(std::chrono::milliseconds{0});
        const auto begun = db_->Execute("BEGIN IMMEDIATE");
        if (!begun.ok() && !db_->LastFailureWasBusy()) {
            Batcher::FailAll(batch, "the database is busy: " + begun.error(), answers);
        }
        return begun.ok();
    }

    // BEGIN IMMEDIATE, waiting for another process's lock at most until the earliest deadline.
    // False when every job has been answered instead; jobs that ran out of time on the way are
    // answered and dropped from `batch`.
    bool Begin(std::vector<Job>& batch, std::vector<Answer>& answers) {
        std::string busy = "the database is busy: another write held it too long";
        std::uint64_t told = 0;  // the writes last told to be waiting; 0: none told yet
        for (;;) {
            Batcher::ExpireLate(batch, busy, answers);
            if (batch.empty()) {
                return false;
            }
            auto earliest = batch.front().deadline;
            for (const auto& job : batch) {
                earliest = std::min(earliest, job.deadline);
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(earliest - std::chrono::steady_clock::now());
            db_->BusyTimeout(std::clamp(left, std::chrono::milliseconds{1}, kLockReportSlice));
            const auto begun = db_->Execute("BEGIN IMMEDIATE");
            if (begun.ok()) {
                if (told > 0) {
                    Tell("the database lock is free again");
                }
                return true;
            }
            busy = "the database is busy: " + begun.error();
            if (!db_->LastFailureWasBusy()) {
                Batcher::FailAll(batch, busy, answers);
                return false;
            }
            if (const auto waiting = batcher_.Pending(); waiting != told) {
                Tell(std::to_string(waiting) +
                     " write(s) wait for the database lock another connection holds");
                told = waiting;
            }
        }
    }

    // The count of code changes inside the open transaction; 0 before the schema is ready.
    std::int64_t OwnCount() { return tellCodeChanges_ ? CodeChangeCount(*db_) : 0; }

    void Tell(const std::string& line) {
        std::lock_guard lock(reportLock_);
        if (report_) {
            report_(line);
        }
    }

    void RunBatch(std::vector<Job>& batch, std::vector<Answer>& answers, LockWait wait) {
        if (!(wait == LockWait::None ? BeginIfFree(batch, answers) : Begin(batch, answers))) {
            return;
        }
        try {
            const std::int64_t before = OwnCount();
            Batcher::RunInOneTransaction(
                batch, answers, [this](Job& job) { return RunOne(job); },
                [this, before] {
                    ownCommits_.Commit(before, OwnCount(), [this] { OrThrow(db_->Execute("COMMIT")); });
                });
        } catch (const std::exception& e) {
            Rollback();
            Batcher::FailAll(batch, e.what(), answers);
        }
    }

    // One write in a savepoint of its own; throws when the transaction is lost with it.
    Batcher::Outcome RunOne(Job& job) {
        OrThrow(db_->Execute("SAVEPOINT one_write"));
        try {
            job.work(*db_);
            OrThrow(db_->Execute("RELEASE one_write"));
            return std::nullopt;
        } catch (const std::exception& e) {
            if (!UndoOne()) {
                throw;  // the transaction itself is gone, with the writes before
            }
            return e.what();
        }
    }

    // Rolls back the failed write alone; false when SQLite had already ended the transaction.
    bool UndoOne() {
        return db_->InTransaction() && db_->Execute("ROLLBACK TO one_write").ok() &&
               db_->Execute("RELEASE one_write").ok();
    }

    void Rollback() {
        if (db_->InTransaction()) {
            (void)db_->Execute("ROLLBACK");  // a failure leaves nothing open that a later BEGIN trips over
        }
    }

    std::unique_ptr<SqliteDatabase> db_;
    OwnCodeCommits& ownCommits_;
    std::atomic<bool> tellCodeChanges_ = false;
    std::mutex reportLock_;
    std::function<void(const std::string&)> report_;  // under reportLock_
    Batcher batcher_;                                 // last: its threads use db_
};

namespace {

std::optional<std::int64_t> ExpiryValue(const std::optional<common::DateTime>& expiry) {
    if (!expiry) {
        return std::nullopt;
    }
    return ToUnixSeconds(*expiry);
}

// `where` selects by ?1, bound to `key`.
template <typename Key>
std::optional<SessionRecord> FindSession(SqliteDatabase& db, const char* where, const Key& key) {
    auto stmt = OrThrow(db.Cached(std::string(sql::kSessionSelect) + where));
    stmt->Bind(1, key);
    if (!OrThrow(stmt->Step())) {
        return std::nullopt;
    }
    return sql::ReadSession(*stmt);
}

std::optional<StoredCode> FindCode(SqliteDatabase& db, std::int64_t id) {
    auto stmt = OrThrow(db.Cached(std::string("SELECT ") + sql::kCodeColumns + " FROM codes WHERE id = ?1"));
    stmt->Bind(1, id);
    if (!OrThrow(stmt->Step())) {
        return std::nullopt;
    }
    return sql::ReadCode(*stmt);
}

// Binds the code's columns as ?1, ?2, ... in the order of the codes table (common::CodeParameterList).
void BindCodeFields(SqliteStatement& stmt, const CodeFields& fields) {
    int index = 1;
    ForEachCodeMember(
        Overloaded{
            [&](const common::CodeField&, const std::string& text) { stmt.Bind(index++, text); },
            [&](const common::CodeField&, const common::DateTime& time) {
                stmt.Bind(index++, ToUnixSeconds(time));
            },
            [&](const common::CodeField&, const std::optional<common::DateTime>& time) {
                stmt.Bind(index++, ExpiryValue(time));
            },
        },
        fields);
}

// The code that has this text, other than `exceptId`; the oldest if an older version left copies.
std::optional<StoredCode> FindCodeByText(SqliteDatabase& db, std::string_view text,
                                         std::int64_t exceptId = 0) {
    auto stmt = OrThrow(db.Cached(std::string("SELECT ") + sql::kCodeColumns +
                                  " FROM codes WHERE code = ?1 AND id <> ?2 ORDER BY id LIMIT 1"));
    stmt->Bind(1, text).Bind(2, exceptId);
    if (!OrThrow(stmt->Step())) {
        return std::nullopt;
    }
    return sql::ReadCode(*stmt);
}

// Adds the unique index on code texts unless copies left by an older version stand in the way;
// then the copies are described for the operator instead.
std::string EnsureUniqueCodeTexts(SqliteDatabase& db) {
    auto index = OrThrow(db.Cached("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"));
    index->Bind(1, std::string_view(sql::kCodeTextIndex));
    if (OrThrow(index->Step())) {
        return {};
    }
    std::vector<std::pair<std::string, std::string>> copies;
    {
        auto stmt = OrThrow(
            db.Cached("SELECT code, group_concat(id, ' ') FROM (SELECT code, id FROM codes ORDER BY id) "
                      "GROUP BY code HAVING count(*) > 1 ORDER BY min(id) LIMIT 5"));
        while (OrThrow(stmt->Step())) {
            copies.emplace_back(stmt->Text(0), stmt->Text(1));
        }
    }
    if (copies.empty()) {
        OrThrow(db.Execute(std::string("CREATE UNIQUE INDEX ") + sql::kCodeTextIndex + " ON codes(code)"));
    }
    return sql::CodeCopiesNotice(copies);
}

void InsertCodeRow(SqliteDatabase& db, const CodeFields& fields) {
    static const std::string kInsert = "INSERT INTO codes (" + common::CodeColumnList() + ") VALUES (" +
                                       common::CodeParameterList('?') + ")";
    auto stmt = OrThrow(db.Cached(kInsert));
    BindCodeFields(*stmt, fields);
    OrThrow(stmt->Run());
}

}  // namespace

// Must run before SQLite is initialized, which opening a first connection does. After that
// sqlite3_config refuses the change and this returns false.
bool ConfigureSqliteForProcess() {
    // Every SQLite allocation otherwise updates process-wide statistics under one global mutex,
    // which readers on many threads then queue for.
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}

SqliteStore::SqliteStore(std::string path, std::chrono::milliseconds writeWait)
    : path_(std::move(path)), writeWait_(writeWait) {}
SqliteStore::~SqliteStore() {
    {
        // The flag is set under the lock so that the watcher cannot miss it between testing it and
        // going to sleep. The join then waits for a running callback, so whatever the callback
        // uses must live until this destructor returns.
        std::lock_guard lock(watchLock_);
        stopWatching_ = true;
    }
    watchWake_.notify_all();
    if (watcher_.joinable()) {
        watcher_.join();
    }
}

common::Result<std::unique_ptr<SqliteStore>> SqliteStore::Open(const std::string& path, int connections,
                                                               std::chrono::milliseconds writeWait) {
    auto store = std::unique_ptr<SqliteStore>(new SqliteStore(path, writeWait));
    auto writer = OpenConnection(path);
    if (!writer.ok()) {
        return common::Error{writer.error()};
    }
    store->writer_ = std::make_unique<Writer>(std::move(writer).value(), store->ownCodeCommits_);
    const int count = std::max(connections, 1);
    for (int i = 0; i < count; ++i) {
        auto connection = OpenConnection(path);
        if (!connection.ok()) {
            return common::Error{connection.error()};
        }
        store->idle_.push_back(std::move(connection).value());
    }
    auto migrated = store->Write<int>([](SqliteDatabase& db) {
        std::int64_t version = 0;
        {
            auto stmt = OrThrow(db.Cached("PRAGMA user_version"));
            version = OrThrow(stmt->Step()) ? stmt->Int(0) : 0;
        }
        for (const auto& step : OrThrow(StepsAfter(kMigrations, version))) {
            OrThrow(db.Execute(step.sql));
            OrThrow(db.Execute("PRAGMA user_version=" + std::to_string(++version)));
        }
        return 0;
    });
    if (migrated.ok()) {
        auto notice = store->Write<std::string>(EnsureUniqueCodeTexts);
        if (!notice.ok()) {
            return common::Error{"cannot index the codes of " + path + ": " + notice.error()};
        }
        store->openNotice_ = std::move(notice).value();
    }
    if (!migrated.ok()) {
        return common::Error{"cannot prepare the schema of " + path + ": " + migrated.error()};
    }
    store->writer_->TellCodeChanges();
    return store;
}

std::span<const MigrationStep> SqliteStore::Migrations() {
    return kMigrations;
}

// Takes a connection out of the pool, waiting without a time limit while none is idle. Work
// running under a lease must not borrow again: with a pool of one it would wait for itself.
SqliteStore::Lease SqliteStore::Borrow() {
    std::unique_lock lock(poolLock_);
    poolReady_.wait(lock, [this] { return !idle_.empty(); });
    // The latest one returned is taken first, so its statement cache and pages are likely to be
    // warm.
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(connection));
}

void SqliteStore::GiveBack(std::unique_ptr<SqliteDatabase> connection) {
    {
        std::lock_guard lock(poolLock_);
        idle_.push_back(std::move(connection));
    }
    poolReady_.notify_one();
}

template <typename T, typename Work>
void SqliteStore::WriteAsync(Work work, Then<T> done) {
    writer_->Queue().Submit(Writer::Batcher::JobFor<T>(std::move(work), std::move(done),
                                                       std::chrono::steady_clock::now() + writeWait_));
}

template <typename T, typename Work>
common::Result<T> SqliteStore::Write(Work work) {
    if (writer_->Queue().OnOwnThread()) {
        return common::Error{"a write was started from within a write"};  // it would wait for itself
    }
    std::promise<common::Result<T>> answered;
    auto result = answered.get_future();
    WriteAsync<T>(std::move(work),
                  [&answered](common::Result<T> outcome) { answered.set_value(std::move(outcome)); });
    return result.get();
}

template <typename T, typename Work>
common::Result<T> SqliteStore::Read(Work&& work) {
    auto db = Borrow();
    try {
        return work(*db);
    } catch (const std::exception& e) {
        return common::Error{e.what()};
    }
}

common::Result<int> SqliteStore::AddAccount(std::string_view name, Role role, std::string_view passwordHash) {
    return Write<int>([&](SqliteDatabase& db) {
        auto exists = OrThrow(db.Cached("SELECT 1 FROM accounts WHERE name = ?1"));
        exists->Bind(1, name);
        if (OrThrow(exists->Step())) {
            throw SqliteFailure(sql::AccountExistsMessage(name));
        }
        auto stmt =
            OrThrow(db.Cached("INSERT INTO accounts (name, role, password_hash) VALUES (?1, ?2, ?3)"));
        stmt->Bind(1, name).Bind(2, RoleName(role)).Bind(3, passwordHash);
        OrThrow(stmt->Run());
        return static_cast<int>(db.LastInsertId());
    });
}

common::Result<std::optional<Account>> SqliteStore::FindAccount(std::string_view name) {
    return Read<std::optional<Account>>([&](SqliteDatabase& db) -> std::optional<Account> {
        auto stmt = OrThrow(
            db.Cached(std::string("SELECT ") + sql::kAccountColumns + " FROM accounts WHERE name = ?1"));
        stmt->Bind(1, name);
        if (!OrThrow(stmt->Step())) {
            return std::nullopt;
        }
        return sql::ReadAccount(*stmt);
    });
}

common::Result<std::vector<Account>> SqliteStore::ListAccounts() {
    return Read<std::vector<Account>>([&](SqliteDatabase& db) {
        auto stmt = OrThrow(
            db.Cached(std::string("SELECT ") + sql::kAccountColumns + " FROM accounts ORDER BY name"));
        std::vector<Account> accounts;
        while (OrThrow(stmt->Step())) {
            accounts.push_back(sql::ReadAccount(*stmt));
        }
        return accounts;
    });
}

common::Result<bool> SqliteStore::RemoveAccount(std::string_view name) {
    return Write<bool>([&](SqliteDatabase& db) {
        auto stmt = OrThrow(db.Cached("DELETE FROM accounts WHERE name = ?1"));
        stmt->Bind(1, name);
        OrThrow(stmt->Run());
        if (db.Changes() == 0) {
            return false;
        }
        OrThrow(OrThrow(db.Cached("UPDATE account_removals SET count = count + 1"))->Run());
        return true;
    });
}

common::Result<std::int64_t> SqliteStore::AccountRemovals() {
    return Read<std::int64_t>([](SqliteDatabase& db) {
        auto stmt = OrThrow(db.Cached("SELECT count FROM account_removals"));
        return OrThrow(stmt->Step()) ? stmt->Int(0) : std::int64_t{0};
    });
}

common::Result<std::vector<std::int64_t>> SqliteStore::ServersBehind(std::int64_t removals) {
    auto* liveness = Liveness();
    if (!liveness) {
        return common::Error{"cannot tell which servers run: no " + path_ + "-instances"};
    }
    auto behind = Read<std::vector<std::int64_t>>([&](SqliteDatabase& db) {
        auto stmt = OrThrow(db.Cached("SELECT instance FROM account_removals_seen WHERE count < ?1"));
        stmt->Bind(1, removals);
        std::vector<std::int64_t> found;
        while (OrThrow(stmt->Step())) {
            found.push_back(stmt->Int(0));
        }
        return found;
    });
    if (behind.ok()) {
        std::erase_if(behind.value(), [&](std::int64_t instance) { return !liveness->Alive(instance); });
    }
    return behind;
}

LivenessFile* SqliteStore::Liveness() {
    std::call_once(livenessOpened_, [this] {
        if (auto held = LivenessFile::Hold(path_ + "-instances"); held.ok()) {
            liveness_ = std::move(held).value();
        }
    });
    return liveness_.get();
}

namespace {

// Creates the session and drops those whose refresh token expired before `now`.
auto CreateSessionWork(NewSession session, common::DateTime now) {
    return [session = std::move(session), now](SqliteDatabase& db) {
        auto purge = OrThrow(db.Cached("DELETE FROM sessions WHERE refresh_expiry < ?1"));
        purge->Bind(1, ToUnixSeconds(now));
        OrThrow(purge->Run());
        auto stmt = OrThrow(db.Cached(
            "INSERT INTO sessions (account_id, access_hash, access_expiry, refresh_hash, refresh_expiry) "
            "VALUES (?1, ?2, ?3, ?4, ?5)"));
        stmt->Bind(1, std::int64_t{session.accountId})
            .Bind(2, session.accessHash)
            .Bind(3, ToUnixSeconds(session.accessExpiry))
            .Bind(4, session.refreshHash)
            .Bind(5, ToUnixSeconds(session.refreshExpiry));
        OrThrow(stmt->Run());
        return static_cast<int>(db.LastInsertId());
    };
}

}  // namespace

common::Result<int> SqliteStore::CreateSession(const NewSession& session, common::DateTime now) {
    return Write<int>(CreateSessionWork(session, now));
}

void SqliteStore::CreateSessionAsync(const NewSession& session, common::DateTime now, Then<int> done) {
    WriteAsync<int>(CreateSessionWork(session, now), std::move(done));
}

common::Result<int> SqliteStore::PurgeExpiredSessions(common::DateTime now) {
    return Write<int>([&](SqliteDatabase& db) {
        auto purge = OrThrow(db.Cached("DELETE FROM sessions WHERE refresh_expiry < ?1"));
        purge->Bind(1, ToUnixSeconds(now));
        OrThrow(purge->Run());
        return db.Changes();
    });
}

common::Result<std::optional<SessionRecord>> SqliteStore::FindSessionById(int id) {
    return Read<std::optional<SessionRecord>>(
        [&](SqliteDatabase& db) { return FindSession(db, "WHERE s.id = ?1", std::int64_t{id}); });
}

common::Result<std::optional<SessionRecord>> SqliteStore::FindSessionByAccessHash(
    std::string_view accessHash) {
    return Read<std::optional<SessionRecord>>(
        [&](SqliteDatabase& db) { return FindSession(db, "WHERE s.access_hash = ?1", accessHash); });
}

common::Result<bool> SqliteStore::RotateSession(int id, std::string_view expectedRefreshHash,
                                                const NewSession& replacement) {
    return Write<bool>([&](SqliteDatabase& db) {
        auto stmt = OrThrow(db.Cached(
            "UPDATE sessions SET previous_refresh_hash = refresh_hash, access_hash = ?1, access_expiry = ?2, "
            "refresh_hash = ?3, refresh_expiry = ?4 WHERE id = ?5 AND refresh_hash = ?6"));
        stmt->Bind(1, replacement.accessHash)
            .Bind(2, ToUnixSeconds(replacement.accessExpiry))
            .Bind(3, replacement.refreshHash)
            .Bind(4, ToUnixSeconds(replacement.refreshExpiry))
            .Bind(5, std::int64_t{id})
            .Bind(6, expectedRefreshHash);
        OrThrow(stmt->Run());
        return db.Changes() > 0;
    });
}

common::Result<bool> SqliteStore::DeleteSession(int id) {
    return Write<bool>([&](SqliteDatabase& db) {
        auto stmt = OrThrow(db.Cached("DELETE FROM sessions WHERE id = ?1"));
        stmt->Bind(1, std::int64_t{id});
        OrThrow(stmt->Run());
        return db.Changes() > 0;
    });
}

common::Result<std::vector<StoredCode>> SqliteStore::ListCodes() {
    return Read<std::vector<StoredCode>>([&](SqliteDatabase& db) {
        auto stmt =
            OrThrow(db.Cached(std::string("SELECT ") + sql::kCodeColumns + " FROM codes ORDER BY id"));
        std::vector<StoredCode> codes;
        while (OrThrow(stmt->Step())) {
            codes.push_back(sql::ReadCode(*stmt));
        }
        return codes;
    });
}

namespace {

// The three code changes as work for the writer, each owning its arguments.
auto InsertCodeWork(CodeFields fields) {
    return [fields = std::move(fields)](SqliteDatabase& db) {
        if (auto holder = FindCodeByText(db, fields.code)) {
            return CodeWrite{std::nullopt, std::move(holder)};
        }
        InsertCodeRow(db, fields);
        return CodeWrite{StoredCode{static_cast<int>(db.LastInsertId()), fields}, std::nullopt};
    };
}

auto UpdateCodeWork(int id, CodeChange change) {
    return [id, change = std::move(change)](SqliteDatabase& db) -> CodeWrite {
        auto current = FindCode(db, id);
        if (!current) {
            return {};
        }
        sql::ApplyChange(current->fields, change);
        if (auto holder = change.code ? FindCodeByText(db, *change.code, id) : std::nullopt) {
            return CodeWrite{std::nullopt, std::move(holder)};
        }
        constexpr int kIdParameter = static_cast<int>(common::kCodeFieldCount) + 1;
        static const std::string kUpdate = "UPDATE codes SET " + common::CodeAssignmentList('?') +
                                           " WHERE id = ?" + std::to_string(kIdParameter);
        auto stmt = OrThrow(db.Cached(kUpdate));
        BindCodeFields(*stmt, current->fields);
        stmt->Bind(kIdParameter, std::int64_t{id});
        OrThrow(stmt->Run());
        return CodeWrite{std::move(current), std::nullopt};
    };
}

auto DeleteCodeWork(int id) {
    return [id](SqliteDatabase& db) {
        auto stmt = OrThrow(db.Cached("DELETE FROM codes WHERE id = ?1"));
        stmt->Bind(1, std::int64_t{id});
        OrThrow(stmt->Run());
        return db.Changes() > 0;
    };
}

}  // namespace

common::Result<CodeWrite> SqliteStore::InsertCode(const CodeFields& fields) {
    return Write<CodeWrite>(InsertCodeWork(fields));
}

common::Result<CodeWrite> SqliteStore::UpdateCode(int id, const CodeChange& change) {
    return Write<CodeWrite>(UpdateCodeWork(id, change));
}

common::Result<bool> SqliteStore::DeleteCode(int id) {
    return Write<bool>(DeleteCodeWork(id));
}

// The work takes a copy of `fields`, so the caller's object may go away as soon as this returns.
void SqliteStore::InsertCodeAsync(const CodeFields& fields, Then<CodeWrite> done) {
    WriteAsync<CodeWrite>(InsertCodeWork(fields), std::move(done));
}

void SqliteStore::UpdateCodeAsync(int id, const CodeChange& change, Then<CodeWrite> done) {
    WriteAsync<CodeWrite>(UpdateCodeWork(id, change), std::move(done));
}

void SqliteStore::DeleteCodeAsync(int id, Then<bool> done) {
    WriteAsync<bool>(DeleteCodeWork(id), std::move(done));
}

void SqliteStore::FinishWrites() {
    writer_->Queue().Drain();
}

common::Result<int> SqliteStore::ImportCodes(const std::vector<CodeFields>& codes, ImportMode mode) {
    return Write<int>([&](SqliteDatabase& db) {
        if (const auto repeated = sql::RepeatedCodeMessage(codes); !repeated.empty()) {
            throw SqliteFailure(repeated);
        }
        if (mode == ImportMode::ReplaceAll) {
            OrThrow(db.Execute("DELETE FROM codes"));
        }
        for (const auto& fields : codes) {
            if (const auto holder = FindCodeByText(db, fields.code)) {
                throw SqliteFailure(sql::CodeStoredMessage(fields.code, holder->id));
            }
            InsertCodeRow(db, fields);
        }
        return static_cast<int>(codes.size());
    });
}

namespace {

// How soon an account removed by the account command is noticed.
constexpr auto kWatchEvery = std::chrono::milliseconds{100};

// The accounts as they stand, and the last account id ever handed out (read after them): an
// account added and removed since the last look changes the second.
struct AccountsSeen {
    std::vector<int> ids;
    std::int64_t lastGiven = 0;
    bool operator==(const AccountsSeen&) const = default;
};

// Records that instance `instance` dropped the tokens of the first `removals` removed accounts,
// waiting at most `wait` for another connection's lock; false when it did not get it. The watcher
// does not wait (its next look tries again), so that it is not held up behind another process.
bool TellRemovalsDropped(SqliteDatabase& db, std::int64_t instance, std::int64_t removals,
                         std::chrono::milliseconds wait) {
    db.BusyTimeout(wait);
    bool told = false;
    if (auto stmt = db.Cached("INSERT INTO account_removals_seen (instance, count) VALUES (?1, ?2) "
                              "ON CONFLICT (instance) DO UPDATE SET count = excluded.count");
        stmt.ok()) {
        told = stmt.value()->Bind(1, instance).Bind(2, removals).Run().ok();
    }
    db.BusyTimeout(kBusyWait);
    return told;
}

AccountsSeen ReadAccountsSeen(SqliteDatabase& db) {
    AccountsSeen seen;
    auto stmt = OrThrow(db.Cached("SELECT id FROM accounts ORDER BY id"));
    while (OrThrow(stmt->Step())) {
        seen.ids.push_back(static_cast<int>(stmt->Int(0)));
    }
    auto last = OrThrow(db.Cached("SELECT seq FROM sqlite_sequence WHERE name = 'accounts'"));
    seen.lastGiven = OrThrow(last->Step()) ? last->Int(0) : 0;
    return seen;
}

// Before serving, an instance shows up among those the account command waits for, caught up with
// every removal so far (it remembers nothing yet); a removal made meanwhile is seen at the first
// look. Returns the removals told (-1: none, the lock not had in time: the command cannot wait for
// this instance then).
std::int64_t ShowAmongRemovalWatchers(SqliteDatabase& db, LivenessFile* liveness) {
    if (liveness == nullptr) {
        return -1;
    }
    try {
        const std::int64_t removals = [&] {
            auto count = OrThrow(db.Cached("SELECT count FROM account_removals"));
            return OrThrow(count->Step()) ? count->Int(0) : 0;
        }();  // the statement reset: no read left open under the write
        if (TellRemovalsDropped(db, liveness->Number(), removals, kBusyWait)) {
            return removals;
        }
    } catch (const SqliteFailure&) {
    }
    return -1;
}

// The watcher thread's view of the database between two looks, and what one look does.
struct ChangeWatch {
    using OnEnded = std::function<void(const SessionsEnded&)>;
    using OnCodes = std::function<void()>;

    ChangeWatch(SqliteDatabase& database, OwnCodeCommits& own, LivenessFile* live, std::int64_t told)
        : db(database), ownCommits(own), liveness(live), removalsTold(told) {}

    // Tells what changed since the last look; throws when the database cannot be read.
    void Look(const OnEnded& onEnded, const OnCodes& onCodes) {
        // Changes whenever another connection, in this process or another, committed.
        const std::int64_t now = [&] {
            auto version = OrThrow(db.Cached("PRAGMA data_version"));
            return OrThrow(version->Step()) ? version->Int(0) : seenVersion;
        }();
        if (now != seenVersion || (onCodes && codeChanges < 0)) {
            if (onEnded) {
                LookAtAccounts(onEnded);
            }
            if (onCodes) {
                LookAtCodes(onCodes);
            }
            seenVersion = now;
        }
        if (liveness && removalsDropped >= 0 && removalsDropped != removalsTold &&
            TellRemovalsDropped(db, liveness->Number(), removalsDropped, std::chrono::milliseconds{0})) {
            removalsTold = removalsDropped;
        }
        failing = false;
    }

    // A look that failed: nothing can be told apart, so anything may have changed.
    void Failed(const OnEnded& onEnded, const OnCodes& onCodes) {
        if (onEnded) {
            onEnded(SessionsEnded{});
        }
        if (onCodes && !failing) {
            onCodes();  // once per failure: its own failure is reported by the reload
        }
        failing = true;
        seenVersion = -1;
        accounts.reset();
        codeChanges = -1;
        removalsDropped = -1;  // told again once a look succeeds
    }

    SqliteDatabase& db;
    OwnCodeCommits& ownCommits;
    LivenessFile* liveness = nullptr;
    std::int64_t seenVersion = -1;
    std::optional<AccountsSeen> accounts;
    // The account removals whose tokens were dropped at the last look (-1: not looked yet), and
    // those the removals table was told of.
    std::int64_t removalsDropped = -1;
    std::int64_t removalsTold = -1;
    // The count of code changes at the last look; -1: the codes were not looked at yet (a count is
    // never negative).
    std::int64_t codeChanges = -1;
    bool failing = false;

private:
    void LookAtAccounts(const OnEnded& onEnded) {
        // Read before the accounts, so that every removal it counts is seen.
        auto removals = OrThrow(db.Cached("SELECT count FROM account_removals"));
        const std::int64_t removed = OrThrow(removals->Step()) ? removals->Int(0) : 0;
        // The whole list, not what went since the last look: an account added and removed between
        // two looks may have had sessions too.
        auto current = ReadAccountsSeen(db);
        if (!accounts || current != *accounts) {
            SessionsEnded ended;
            ended.scope = SessionsEnded::Scope::AccountsOtherThan;
            ended.liveAccounts = current.ids;
            onEnded(ended);
            accounts = std::move(current);
        }
        removalsDropped = removed;
    }

    void LookAtCodes(const OnCodes& onCodes) {
        // This process's own changes are in the kept list already: only a change another
        // connection made among them calls for reading the whole list again. The first look
        // reloads: a change may have come between the first load and now.
        const std::int64_t current = CodeChangeCount(db);
        if (codeChanges < 0 || (current != codeChanges && !ownCommits.LeadFromTo(codeChanges, current))) {
            onCodes();
        }
        codeChanges = current;
    }
};

}  // namespace

void SqliteStore::WatchSessionEnds(std::function<void(const SessionsEnded&)> onEnded) {
    {
        std::lock_guard lock(watchLock_);
        onSessionsEnded_ = std::move(onEnded);
    }
    StartWatching();
}

void SqliteStore::ReportOutagesTo(std::function<void(const std::string&)> log) {
    writer_->ReportTo(std::move(log));
}

std::uint64_t SqliteStore::PendingWrites() {
    return writer_->Queue().Pending();
}

void SqliteStore::WatchCodeChanges(std::function<void()> onChange) {
    {
        std::lock_guard lock(watchLock_);
        onCodesChanged_ = std::move(onChange);
    }
    StartWatching();
}

void SqliteStore::StartWatching() {
    if (watcher_.joinable()) {
        return;
    }
    auto opened = OpenConnection(path_);
    if (!opened.ok()) {
        return;  // nothing watched: remembered tokens still end with their short lifetime
    }
    LivenessFile* liveness = Liveness();
    std::shared_ptr<SqliteDatabase> db = std::move(opened).value();
    const std::int64_t removalsTold = ShowAmongRemovalWatchers(*db, liveness);
    watcher_ = std::thread([this, liveness, removalsTold, db = std::move(db)]() mutable {
        ChangeWatch watch(*db, ownCodeCommits_, liveness, removalsTold);
        std::unique_lock lock(watchLock_);
        while (!stopWatching_) {
            const auto onEnded = onSessionsEnded_;
            const auto onCodes = onCodesChanged_;
            lock.unlock();
            try {
                watch.Look(onEnded, onCodes);
            } catch (const std::exception&) {
                watch.Failed(onEnded, onCodes);
            }
            ++changeLooks_;
            lock.lock();
            watchWake_.wait_for(lock, kWatchEvery, [this] { return stopWatching_; });
        }
    });
}

bool SqliteStore::ChangesCommitAtOnce() const {
    return writer_->Queue().CommitsAtOnce();
}

Store::WriteQueueStats SqliteStore::WriteQueue() const {
    const auto stats = writer_->Queue().Tally();
    return {stats.waiting, stats.batches, stats.batchedWrites};
}

}  // namespace server
