/*
 * Owns one SQLite connection from open to close and hands out its statements. Those from Prepare
 * belong to the caller, those from Cached stay with the connection and are only lent.
 * LastInsertId, Changes and LastFailureWasBusy describe the connection's latest work, so read them
 * before anything else runs on it.
 */
#include "server/SqliteDatabase.h"

namespace server {

common::Result<std::unique_ptr<SqliteDatabase>> SqliteDatabase::Open(const std::string& path, int flags,
                                                                     std::chrono::milliseconds busyWait) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    auto db = std::unique_ptr<SqliteDatabase>(new SqliteDatabase(raw));  // closes even a failed open
    if (rc != SQLITE_OK) {
        return common::Error{"cannot open " + path + ": " + sqlite3_errstr(rc)};
    }
    db->BusyTimeout(busyWait);
    return db;
}

SqliteDatabase::~SqliteDatabase() {
    // This body runs before the members are destroyed, so without the clear the cached statements
    // would be finalized only after the close call.
    cache_.clear();
    sqlite3_close_v2(db_);
}

common::Status SqliteDatabase::Execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return common::Error{std::move(text)};
    }
    return {};
}

common::Result<SqliteStatement> SqliteDatabase::Prepare(std::string_view sql) {
    return SqliteStatement::Prepare(db_, sql);
}

common::Result<SqliteDatabase::Lent> SqliteDatabase::Cached(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        auto prepared = SqliteStatement::Prepare(db_, sql, SqliteStatement::Use::Often);
        if (!prepared.ok()) {
            return common::Error{prepared.error()};
        }
        // Map elements stay put when the table grows, so the pointer inside a Lent remains good. A
        // failed prepare is not stored, and the next call tries again.
        it = cache_.emplace(sql, std::move(prepared).value()).first;
    }
    return Lent(it->second);
}

void SqliteDatabase::BusyTimeout(std::chrono::milliseconds wait) {
    sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
}

std::int64_t SqliteDatabase::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDatabase::Changes() const {
    return sqlite3_changes(db_);
}

bool SqliteDatabase::InTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

bool SqliteDatabase::LastFailureWasBusy() const {
    // The low byte is the primary code: the extended SQLITE_BUSY_SNAPSHOT, 517, gives 517 & 255 =
    // 5, which is SQLITE_BUSY.
    return (sqlite3_errcode(db_) & 0xff) == SQLITE_BUSY;
}

}  // namespace server
