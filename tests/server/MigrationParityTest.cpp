// The SQLite and PostgreSQL stores migrate by two lists of steps written in two dialects. Whatever
// one list gains the other must gain too: after migrating a fresh database of each kind, both have
// the same tables with the same columns, at the same schema version.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <pqxx/pqxx>
#include <set>
#include <string>

#include "server/Store.h"
#include "support/ChildProcess.h"
#include "support/PostgresCluster.h"

namespace {

using Schema = std::map<std::string, std::set<std::string>>;  // table -> columns

struct Migrated {
    Schema schema;
    long long version = -1;
};

Migrated SqliteSchema(const std::string& path) {
    Migrated found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return found;
    }
    const char* query =
        "SELECT m.name, p.name FROM sqlite_master AS m JOIN pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'";
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, query, -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        found.schema[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))].insert(
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW) {
        found.version = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

Migrated PostgresSchema(const std::string& url) {
    Migrated found;
    pqxx::connection connection(url);
    pqxx::work txn(connection);
    for (const auto& row : txn.exec("SELECT table_name, column_name FROM information_schema.columns "
                                    "WHERE table_schema = current_schema()")) {
        found.schema[row[0].as<std::string>()].insert(row[1].as<std::string>());
    }
    // The version is kept in a table of its own, which SQLite keeps in its header instead.
    found.schema.erase("keyfinch_schema");
    found.version = txn.exec1("SELECT version FROM keyfinch_schema")[0].as<long long>();
    return found;
}

TEST(MigrationParityTest, BothStoresMigrateToTheSameTablesAndColumns) {
    auto url = kftest::PostgresOrSkip();
    if (!url) {
        return;
    }
    kftest::TempFolder folder("keyfinch-migrations");
    const std::string sqlitePath = (folder.Path() / "codes.db").string();
    {
        auto sqlite = server::OpenStore("sqlite:" + sqlitePath, 1);
        ASSERT_TRUE(sqlite.ok()) << sqlite.error();
        auto postgres = server::OpenStore(url.value(), 1);
        ASSERT_TRUE(postgres.ok()) << postgres.error();
    }

    const Migrated sqlite = SqliteSchema(sqlitePath);
    const Migrated postgres = PostgresSchema(url.value());
    ASSERT_FALSE(sqlite.schema.empty());
    EXPECT_EQ(sqlite.version, postgres.version) << "the two lists of migration steps differ in length";
    for (const auto& [table, columns] : sqlite.schema) {
        const auto other = postgres.schema.find(table);
        if (other == postgres.schema.end()) {
            ADD_FAILURE() << "table " << table << " exists only in SQLite";
            continue;
        }
        EXPECT_EQ(columns, other->second) << "the columns of " << table;
    }
    for (const auto& [table, columns] : postgres.schema) {
        EXPECT_TRUE(sqlite.schema.count(table)) << "table " << table << " exists only in PostgreSQL";
    }
}

}  // namespace
