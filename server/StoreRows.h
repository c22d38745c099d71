#pragma once
// What the SQL stores share apart from their dialect and driver: the columns they read and in
// which order, turning such a row into a record, and applying a change to a stored code. The
// readers take any row type with Int(column), Text(column) and IsNull(column), so each store
// keeps only its SQL and driver calls. Plain functions; any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/Store.h"

namespace server::sql {

// Select lists; the Read* functions below expect exactly these columns in this order.
constexpr const char* kAccountColumns = "id, name, role, password_hash";
// Ends with a space so the caller appends its WHERE clause.
constexpr const char* kSessionSelect =
    "SELECT s.id, s.account_id, a.role, s.access_hash, s.access_expiry, s.refresh_hash, s.refresh_expiry, "
    "s.previous_refresh_hash "
    "FROM sessions s JOIN accounts a ON a.id = s.account_id ";
inline const std::string kCodeColumns = "id, " + common::CodeColumnList();

template <typename Row>
Account ReadAccount(const Row& row) {
    return Account{static_cast<int>(row.Int(0)), row.Text(1), ParseRole(row.Text(2)).value_or(Role::Reader),
                   row.Text(3)};
}

template <typename Row>
SessionRecord ReadSession(const Row& row) {
    SessionRecord record;
    record.id = static_cast<int>(row.Int(0));
    record.accountId = static_cast<int>(row.Int(1));
    record.role = ParseRole(row.Text(2)).value_or(Role::Reader);
    record.accessHash = row.Text(3);
    record.accessExpiry = FromUnixSeconds(row.Int(4));
    record.refreshHash = row.Text(5);
    record.refreshExpiry = FromUnixSeconds(row.Int(6));
    if (!row.IsNull(7)) {
        record.previousRefreshHash = row.Text(7);
    }
    return record;
}

template <typename Row>
StoredCode ReadCode(const Row& row) {
    StoredCode stored;
    stored.id = static_cast<int>(row.Int(0));
    int column = 1;
    ForEachCodeMember(Overloaded{
                          [&](const common::CodeField&, std::string& text) { text = row.Text(column++); },
                          [&](const common::CodeField&, common::DateTime& time) {
                              time = FromUnixSeconds(row.Int(column++));
                          },
                          [&](const common::CodeField&, std::optional<common::DateTime>& time) {
                              if (!row.IsNull(column)) {
                                  time = FromUnixSeconds(row.Int(column));
                              }
                              ++column;
                          },
                      },
                      stored.fields);
    return stored;
}

// Overwrites the members `change` names and leaves the others.
void ApplyChange(CodeFields& fields, const CodeChange& change);

// Failure texts both stores report in the same words.
std::string AccountExistsMessage(std::string_view name);
std::string NewerSchemaMessage(std::int64_t version);
// Empty when every code text in `codes` is different; else a text naming the first repeat.
std::string RepeatedCodeMessage(const std::vector<CodeFields>& codes);
std::string CodeStoredMessage(std::string_view code, int id);
// For the open notice: `copies` lists, per code text held by more than one code, the text and ids.
std::string CodeCopiesNotice(const std::vector<std::pair<std::string, std::string>>& copies);

// The unique index on code texts; databases of older versions may lack it (see CodeCopiesNotice).
constexpr const char* kCodeTextIndex = "codes_by_text";

}  // namespace server::sql
