// The SQLite and PostgreSQL stores migrate by two lists of steps written in two dialects. Whatever
// one list gains the other must gain too: both list the same steps, each step does the same to a
// database of either kind (tables, columns with their kind of value and NOT NULL, named indexes,
// the rows it adds), and after a store opened a fresh database, both hold the same schema at the
// same version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <pqxx/pqxx>
#include <set>
#include <string>
#include <vector>

#include "server/PostgresStore.h"
#include "server/SchemaSteps.h"
#include "server/SqliteDatabase.h"
#include "server/SqliteStore.h"
#include "server/Store.h"
#include "support/ChildProcess.h"
#include "support/PostgresCluster.h"

namespace {

// What a schema holds, in words both dialects can be written in.
struct Schema {
    std::map<std::string, std::map<std::string, std::string>>
        columns;                            // table -> column -> "kind[ not null]"
    std::set<std::string> indexes;          // "table.index", named ones only
    std::map<std::string, long long> rows;  // table -> row count
    long long version = -1;
};

// The kind of value a declared type holds. SQLite has no boolean: it keeps one as 0 or 1.
std::string KindOf(std::string type) {
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    if (type == "integer" || type == "bigint" || type == "boolean") {
        return "integer";
    }
    return type;
}

std::string ColumnText(const std::string& type, bool notNull) {
    return KindOf(type) + (notNull ? " not null" : "");
}

void Must(const common::Status& status) {
    ASSERT_TRUE(status.ok()) << status.error();
}

// Reads the rows of `sql` as text columns.
std::vector<std::vector<std::string>> SqliteRows(server::SqliteDatabase& db, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    auto stmt = db.Prepare(sql);
    if (!stmt.ok()) {
        ADD_FAILURE() << sql << ": " << stmt.error();
        return rows;
    }
    for (;;) {
        auto row = stmt.value().Step();
        if (!row.ok()) {
            ADD_FAILURE() << sql << ": " << row.error();
            return rows;
        }
        if (!row.value()) {
            return rows;
        }
        std::vector<std::string> values;
        for (int column = 0; column < stmt.value().ColumnCount(); ++column) {
            values.push_back(stmt.value().Text(column));
        }
        rows.push_back(std::move(values));
    }
}

Schema DescribeSqlite(server::SqliteDatabase& db) {
    Schema found;
    for (const auto& row : SqliteRows(db,
                                      "SELECT m.name, p.name, p.type, p.\"notnull\" OR p.pk > 0 "
                                      "FROM sqlite_master AS m JOIN pragma_table_info(m.name) AS p "
                                      "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'")) {
        found.columns[row[0]][row[1]] = ColumnText(row[2], row[3] == "1");
    }
    for (const auto& row : SqliteRows(db,
                                      "SELECT tbl_name, name FROM sqlite_master "
                                      "WHERE type = 'index' AND sql IS NOT NULL")) {
        found.indexes.insert(row[0] + "." + row[1]);
    }
    for (const auto& [table, columns] : found.columns) {
        found.rows[table] = std::stoll(SqliteRows(db, "SELECT count(*) FROM " + table).at(0).at(0));
    }
    found.version = std::stoll(SqliteRows(db, "PRAGMA user_version").at(0).at(0));
    return found;
}

// The version table PostgreSQL keeps (SQLite keeps the version in its header) is left out.
Schema DescribePostgres(pqxx::connection& connection) {
    Schema found;
    pqxx::work txn(connection);
    for (const auto& row :
         txn.exec("SELECT table_name, column_name, data_type, is_nullable = 'NO' "
                  "FROM information_schema.columns "
                  "WHERE table_schema = current_schema() AND table_name <> 'keyfinch_schema'")) {
        found.columns[row[0].as<std::string>()][row[1].as<std::string>()] =
            ColumnText(row[2].as<std::string>(), row[3].as<bool>());
    }
    // Indexes made for a primary key or a UNIQUE column have a constraint's name; SQLite's are unnamed.
    for (const auto& row :
         txn.exec("SELECT tablename, indexname FROM pg_indexes WHERE schemaname = current_schema() "
                  "AND indexname NOT IN (SELECT conname FROM pg_constraint)")) {
        found.indexes.insert(row[0].as<std::string>() + "." + row[1].as<std::string>());
    }
    for (const auto& [table, columns] : found.columns) {
        found.rows[table] = txn.exec1("SELECT count(*) FROM " + txn.quote_name(table))[0].as<long long>();
    }
    if (txn.exec1("SELECT to_regclass('keyfinch_schema') IS NOT NULL")[0].as<bool>()) {
        found.version = txn.exec1("SELECT version FROM keyfinch_schema")[0].as<long long>();
    }
    return found;
}

void ExpectSame(const Schema& sqlite, const Schema& postgres, const std::string& when) {
    for (const auto& [table, columns] : sqlite.columns) {
        const auto other = postgres.columns.find(table);
        if (other == postgres.columns.end()) {
            ADD_FAILURE() << when << ": table " << table << " exists only in SQLite";
            continue;
        }
        EXPECT_EQ(columns, other->second) << when << ": the columns of " << table;
    }
    for (const auto& [table, columns] : postgres.columns) {
        EXPECT_TRUE(sqlite.columns.count(table))
            << when << ": table " << table << " exists only in PostgreSQL";
    }
    EXPECT_EQ(sqlite.indexes, postgres.indexes) << when << ": the named indexes";
    EXPECT_EQ(sqlite.rows, postgres.rows) << when << ": the rows the steps added";
}

class MigrationParityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto url = kftest::PostgresOrSkip()) {
            postgresUrl_ = *url;
        }
    }

    kftest::TempFolder folder_{"keyfinch-migrations"};
    std::string postgresUrl_;
};

TEST(MigrationStepsTest, BothStoresListTheSchemaStepsInOrder) {
    const auto sqlite = server::SqliteStore::Migrations();
    const auto postgres = server::PostgresStore::Migrations();
    ASSERT_EQ(sqlite.size(), server::kSchemaSteps.size()) << "SQLite has a step more or less";
    ASSERT_EQ(postgres.size(), server::kSchemaSteps.size()) << "PostgreSQL has a step more or less";
    for (std::size_t i = 0; i < server::kSchemaSteps.size(); ++i) {
        EXPECT_EQ(sqlite[i].name, server::kSchemaSteps[i]) << "SQLite's step to version " << i + 1;
        EXPECT_EQ(postgres[i].name, server::kSchemaSteps[i]) << "PostgreSQL's step to version " << i + 1;
    }
}

TEST_F(MigrationParityTest, EachStepDoesTheSameInBothDialects) {
    auto sqlite =
        server::SqliteDatabase::Open((folder_.Path() / "steps.db").string(),
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, std::chrono::seconds{5});
    ASSERT_TRUE(sqlite.ok()) << sqlite.error();
    server::SqliteDatabase& lite = *sqlite.value();
    pqxx::connection postgres(postgresUrl_);

    const auto liteSteps = server::SqliteStore::Migrations();
    const auto pgSteps = server::PostgresStore::Migrations();
    ASSERT_EQ(liteSteps.size(), pgSteps.size());
    for (std::size_t i = 0; i < liteSteps.size(); ++i) {
        Must(lite.Execute(liteSteps[i].sql));
        {
            pqxx::work txn(postgres);
            txn.exec(pgSteps[i].sql);
            txn.commit();
        }
        ExpectSame(DescribeSqlite(lite), DescribePostgres(postgres),
                   "after step " + std::to_string(i + 1) + " (" + std::string(liteSteps[i].name) + ")");
        if (HasFailure()) {
            return;  // the later steps would repeat this step's difference
        }
    }

    // What the steps set up to act later acts alike: a code change moves the count of changes.
    const char* addCode =
        "INSERT INTO codes (code, reward, platform, game, discovery) VALUES ('AAAAA', 'r', 'p', 'g', 1)";
    Must(lite.Execute(addCode));
    {
        pqxx::work txn(postgres);
        txn.exec(addCode);
        txn.commit();
    }
    EXPECT_EQ(SqliteRows(lite, "SELECT count FROM codes_changes").at(0).at(0), "1");
    pqxx::work txn(postgres);
    EXPECT_EQ(txn.exec1("SELECT count FROM codes_changes")[0].as<std::string>(), "1");
}

TEST_F(MigrationParityTest, BothStoresMigrateToTheSameSchemaAtTheSameVersion) {
    const std::string sqlitePath = (folder_.Path() / "codes.db").string();
    {
        auto sqlite = server::OpenStore("sqlite:" + sqlitePath, 1);
        ASSERT_TRUE(sqlite.ok()) << sqlite.error();
        auto postgres = server::OpenStore(postgresUrl_, 1);
        ASSERT_TRUE(postgres.ok()) << postgres.error();
    }

    auto lite = server::SqliteDatabase::Open(sqlitePath, SQLITE_OPEN_READONLY, std::chrono::seconds{5});
    ASSERT_TRUE(lite.ok()) << lite.error();
    pqxx::connection postgres(postgresUrl_);
    const Schema sqlite = DescribeSqlite(*lite.value());
    const Schema pg = DescribePostgres(postgres);
    ASSERT_FALSE(sqlite.columns.empty());
    EXPECT_EQ(sqlite.version, static_cast<long long>(server::kSchemaSteps.size()));
    EXPECT_EQ(sqlite.version, pg.version) << "the two stores count their schema versions differently";
    ExpectSame(sqlite, pg, "after opening");
}

}  // namespace
