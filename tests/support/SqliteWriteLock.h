#pragma once
// Another process's hold on a SQLite database's write lock, for tests of a server that must wait
// for it or give up: this process opens the file and begins an immediate transaction, so every
// other writer finds the database locked until Release or destruction. One test thread.
#include <string>

struct sqlite3;

namespace kftest {

class SqliteWriteLock {
public:
    // `database` is a server's database URL, "sqlite:PATH".
    explicit SqliteWriteLock(const std::string& database);
    ~SqliteWriteLock();
    SqliteWriteLock(const SqliteWriteLock&) = delete;
    SqliteWriteLock& operator=(const SqliteWriteLock&) = delete;

    void Release();

private:
    sqlite3* db_ = nullptr;
};

}  // namespace kftest
