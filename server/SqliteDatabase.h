#pragma once
// One open SQLite connection: opening it with the server's settings, running plain SQL, and the
// statements it prepares, once or kept in a cache for the connection's life. Closed (with its
// cached statements) when it goes. Used by one thread at a time, as SQLite's NOMUTEX mode needs.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/Result.h"
#include "server/SqliteStatement.h"

namespace server {

class SqliteDatabase {
public:
    // A cached statement lent for one use: reset when the use ends, so the next one starts afresh
    // and no read stays open behind it.
    class Lent {
    public:
        explicit Lent(SqliteStatement& statement) : statement_(&statement) {}
        Lent(Lent&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
        Lent& operator=(Lent&&) = delete;
        ~Lent() {
            if (statement_ != nullptr) {
                statement_->Reset();
            }
        }
        SqliteStatement& operator*() const { return *statement_; }
        SqliteStatement* operator->() const { return statement_; }

    private:
        SqliteStatement* statement_;
    };

    // `flags` as sqlite3_open_v2 takes them (NOMUTEX is added); waits up to `busyWait` for a lock
    // another connection holds.
    static common::Result<std::unique_ptr<SqliteDatabase>> Open(const std::string& path, int flags,
                                                                std::chrono::milliseconds busyWait);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs SQL that returns nothing of interest, several statements allowed (a pragma's row is
    // ignored).
    common::Status Execute(const std::string& sql);
    // A statement of its own, for SQL built at run time or run rarely.
    common::Result<SqliteStatement> Prepare(std::string_view sql);
    // The statement for `sql` from this connection's cache, prepared on first use.
    common::Result<Lent> Cached(const std::string& sql);

    void BusyTimeout(std::chrono::milliseconds wait);
    std::int64_t LastInsertId() const;
    int Changes() const;
    // Whether a transaction is open (SQLite ends one by itself after some failures).
    bool InTransaction() const;
    bool LastFailureWasBusy() const;
    // For the SQLite calls no wrapper covers (the backup API).
    sqlite3* Handle() const { return db_; }

private:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}

    sqlite3* db_;
    // Declared after db_, so destroyed (finalized) before the connection closes.
    std::unordered_map<std::string, SqliteStatement> cache_;
};

// For work whose runner turns a throw into a rollback and a failed result (the SQLite stores'
// transactions and write batches): the value, or the failure thrown as a SqliteFailure.
struct SqliteFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <typename T>
T OrThrow(common::Result<T> result) {
    if (!result.ok()) {
        throw SqliteFailure(result.error());
    }
    return std::move(result).value();
}

inline void OrThrow(const common::Status& status) {
    if (!status.ok()) {
        throw SqliteFailure(status.error());
    }
}

}  // namespace server
