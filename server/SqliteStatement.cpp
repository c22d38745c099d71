/*
 * Wraps one prepared statement through its whole cycle: Prepare, Bind, Step or Run, read the
 * columns, Reset. Bind calls pass their return code to Check, which keeps the first failure, and
 * Step returns that failure instead of running the statement. Moving hands over the SQLite handle,
 * so just one object finalizes it.
 */
#include "server/SqliteStatement.h"

#include <utility>

namespace server {

common::Result<SqliteStatement> SqliteStatement::Prepare(sqlite3* db, std::string_view sql, Use use) {
    sqlite3_stmt* stmt = nullptr;
    const unsigned flags = use == Use::Often ? SQLITE_PREPARE_PERSISTENT : 0;
    // The length is passed along, so `sql` need not end in a zero byte. Only the first statement
    // in it is compiled.
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(stmt);
        return common::Error{sqlite3_errmsg(db)};
    }
    if (stmt == nullptr) {
        return common::Error{"no statement in: " + std::string(sql)};  // only white space or comments
    }
    return SqliteStatement(stmt);
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);  // a no-op on null
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), bindFailure_(std::move(other.bindFailure_)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    // Without this test, assigning a statement to itself would finalize the handle it is meant to
    // keep.
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        bindFailure_ = std::move(other.bindFailure_);
    }
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
    return Check(sqlite3_bind_int64(stmt_, index, value));
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary may be bound. A view whose
    // data() is null binds NULL, not an empty string.
    return Check(
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

SqliteStatement& SqliteStatement::Bind(int index, const std::optional<std::int64_t>& value) {
    return value ? Bind(index, *value) : BindNull(index);
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    return Check(sqlite3_bind_null(stmt_, index));
}

common::Result<bool> SqliteStatement::Step() {
    if (bindFailure_) {
        return common::Error{*bindFailure_};
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    // Stop at false: another Step without Reset would run the statement again from the start.
    if (rc == SQLITE_DONE) {
        return false;
    }
    return common::Error{Message()};
}

common::Status SqliteStatement::Run() {
    for (;;) {
        auto row = Step();
        if (!row.ok()) {
            return common::Error{row.error()};
        }
        if (!row.value()) {
            return {};
        }
    }
}

int SqliteStatement::ColumnCount() const {
    return sqlite3_column_count(stmt_);
}

std::int64_t SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string SqliteStatement::Text(int column) const {
    // The text is fetched before its length, since fetching may convert the value and change its
    // size. Using the length keeps embedded zero bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
}

bool SqliteStatement::IsNull(int column) const {
    // Ask this before Int or Text, as the type is undefined after a conversion. Int alone cannot
    // tell NULL from 0.
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void SqliteStatement::Reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings, so they are cleared separately; otherwise a parameter left
    // unbound next time would reuse the old value.
    sqlite3_clear_bindings(stmt_);
    bindFailure_.reset();
}

SqliteStatement& SqliteStatement::Check(int rc) {
    if (rc != SQLITE_OK && !bindFailure_) {
        // The message is copied at once, because the next call on the connection may replace it.
        bindFailure_ = Message();
    }
    return *this;
}

std::string SqliteStatement::Message() const {
    return sqlite3_errmsg(sqlite3_db_handle(stmt_));
}

}  // namespace server
