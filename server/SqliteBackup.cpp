#include "server/SqliteBackup.h"

#include <sqlite3.h>

#include <memory>

namespace server {
namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

kf::Result<Database> OpenDatabase(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) {
        return kf::Error{"cannot open " + path + ": " +
                         (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))};
    }
    sqlite3_busy_timeout(raw, 10'000);  // a writer's transaction under way
    return db;
}

kf::Status CheckIntegrity(sqlite3* db, const std::string& path) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &raw, nullptr) != SQLITE_OK) {
        return kf::Error{"cannot check " + path + ": " + sqlite3_errmsg(db)};
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
    std::string verdict;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        verdict += (verdict.empty() ? "" : "; ") + std::string(text != nullptr ? text : "");
    }
    if (verdict != "ok") {
        return kf::Error{"the copy " + path + " fails its integrity check: " + verdict};
    }
    return {};
}

}  // namespace

kf::Status CopySqliteDatabase(const std::string& from, const std::string& to) {
    auto source = OpenDatabase(from, SQLITE_OPEN_READONLY);
    if (!source.ok()) {
        return kf::Error{source.error()};
    }
    auto target = OpenDatabase(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!target.ok()) {
        return kf::Error{target.error()};
    }
    sqlite3_backup* backup = sqlite3_backup_init(target.value().get(), "main", source.value().get(), "main");
    if (backup == nullptr) {
        return kf::Error{"cannot copy " + from + " to " + to + ": " + sqlite3_errmsg(target.value().get())};
    }
    // All pages in one step: one read transaction on the source, so one snapshot of it.
    // A database locked past the busy timeout is retried for a while, then given up on.
    constexpr int kBusyRetries = 50;
    int rc = SQLITE_OK;
    for (int busy = 0; busy <= kBusyRetries; ++busy) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            break;
        }
        sqlite3_sleep(100);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        return kf::Error{"cannot copy " + from + " to " + to + ": " + sqlite3_errstr(rc)};
    }
    return CheckIntegrity(target.value().get(), to);
}

}  // namespace server
