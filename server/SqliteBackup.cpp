/*
 * Copies one SQLite database into another file and accepts the result only if it passes an
 * integrity check. CopySqliteDatabase opens both files, runs the backup between the two
 * connections, then hands the still open target to CheckIntegrity. Failures come back as an Error
 * naming the paths concerned; nothing here removes a target file left behind.
 */
#include "server/SqliteBackup.h"

#include <sqlite3.h>

#include <chrono>

#include "server/SqliteDatabase.h"

namespace server {
namespace {

// Waits out a writer's transaction under way.
constexpr std::chrono::seconds kBusyWait{10};

common::Status CheckIntegrity(SqliteDatabase& db, const std::string& path) {
    auto check = db.Prepare("PRAGMA integrity_check");
    if (!check.ok()) {
        return common::Error{"cannot check " + path + ": " + check.error()};
    }
    std::string verdict;
    for (;;) {
        auto row = check.value().Step();
        if (!row.ok()) {
            return common::Error{"cannot check " + path + ": " + row.error()};
        }
        if (!row.value()) {
            break;
        }
        // An intact database gives the single row "ok"; damage gives a row per problem, joined as
        // "a; b". No row at all leaves the verdict empty, which fails too.
        verdict += (verdict.empty() ? "" : "; ") + check.value().Text(0);
    }
    if (verdict != "ok") {
        return common::Error{"the copy " + path + " fails its integrity check: " + verdict};
    }
    return {};
}

}  // namespace

common::Status CopySqliteDatabase(const std::string& from, const std::string& to) {
    auto source = SqliteDatabase::Open(from, SQLITE_OPEN_READONLY, kBusyWait);
    if (!source.ok()) {
        return common::Error{source.error()};
    }
    auto target = SqliteDatabase::Open(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kBusyWait);
    if (!target.ok()) {
        return common::Error{target.error()};
    }
    sqlite3_backup* backup =
        sqlite3_backup_init(target.value()->Handle(), "main", source.value()->Handle(), "main");
    if (backup == nullptr) {
        return common::Error{"cannot copy " + from + " to " + to + ": " +
                             sqlite3_errmsg(target.value()->Handle())};
    }
    // All pages in one step: one read transaction on the source, so one snapshot of it.
    // A database locked past the busy timeout is retried for a while, then given up on.
    constexpr int kBusyRetries = 50;
    int rc = SQLITE_OK;
    for (int busy = 0; busy <= kBusyRetries; ++busy) {
        rc = sqlite3_backup_step(backup, -1);
        // SQLITE_DONE leaves the loop here, as do hard errors. BUSY and LOCKED go round again: at
        // most 51 tries, 100 ms after each, on top of the busy wait.
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            break;
        }
        sqlite3_sleep(100);
    }
    // Has to come before either connection closes, and ends the write to the target before the
    // check reads it.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        return common::Error{"cannot copy " + from + " to " + to + ": " + sqlite3_errstr(rc)};
    }
    return CheckIntegrity(*target.value(), to);
}

}  // namespace server
