#pragma once
// One prepared SQLite statement: bind parameters by type, step through the rows, read columns,
// reset for the next run; finalized when it goes. Every SQLite user in the server goes through
// it. A failing bind is kept and reported by the next Step, so binds chain and errors arrive as a
// result value in one place. Used by the thread that holds its connection, one at a time.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace server {

class SqliteStatement {
public:
    // Statements kept for many runs (a connection's cache) tell SQLite so.
    enum class Use { Once, Often };

    static common::Result<SqliteStatement> Prepare(sqlite3* db, std::string_view sql, Use use = Use::Once);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1 (?1 is 1). An unbound parameter is NULL.
    SqliteStatement& Bind(int index, std::int64_t value);
    SqliteStatement& Bind(int index, std::string_view text);
    SqliteStatement& Bind(int index, const std::optional<std::int64_t>& value);  // nullopt: NULL
    SqliteStatement& BindNull(int index);

    // True while a row is available, false once the statement is done.
    common::Result<bool> Step();
    // Steps to the end, for statements whose rows (if any) are of no interest.
    common::Status Run();

    // The current row's columns, counted from 0.
    int ColumnCount() const;
    std::int64_t Int(int column) const;
    std::string Text(int column) const;  // empty for NULL
    bool IsNull(int column) const;

    // Ready to run again with fresh bindings; also ends the read the statement held open, so a
    // pooled connection does not keep an old snapshot.
    void Reset();

private:
    explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    SqliteStatement& Check(int rc);
    std::string Message() const;

    sqlite3_stmt* stmt_ = nullptr;
    std::optional<std::string> bindFailure_;  // the first failed bind since the last Reset
};

}  // namespace server
