/*
 * Holds a SQLite write transaction open on a connection of its own until it is rolled back.
 */
#include "support/SqliteWriteLock.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

namespace kftest {

SqliteWriteLock::SqliteWriteLock(const std::string& database) {
    const std::string path = database.substr(std::string_view("sqlite:").size());
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    // IMMEDIATE takes the write lock now; a plain BEGIN would wait for the first write.
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
}

SqliteWriteLock::~SqliteWriteLock() {
    Release();
}

void SqliteWriteLock::Release() {
    if (db_ != nullptr) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        // Lets the destructor call Release again without effect.
        db_ = nullptr;
    }
}

}  // namespace kftest
