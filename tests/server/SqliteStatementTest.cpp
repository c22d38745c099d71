// The one SQLite statement wrapper and its connection, on a real file: values go in and come back
// by type, every failure comes back as a value (never a throw), and a statement lent from the
// cache lets go of its read when the use ends, so a pooled connection sees later commits.
#include "server/SqliteStatement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "server/SqliteDatabase.h"
#include "support/ChildProcess.h"

namespace {

using server::SqliteDatabase;

class SqliteStatementTest : public ::testing::Test {
protected:
    std::unique_ptr<SqliteDatabase> Open() {
        auto db =
            SqliteDatabase::Open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, std::chrono::seconds{5});
        EXPECT_TRUE(db.ok()) << db.error();
        return db.ok() ? std::move(db).value() : nullptr;
    }

    kftest::TempFolder folder_{"keyfinch-sqlite-statement"};
    std::string path_ = (folder_.Path() / "test.db").string();
};

TEST_F(SqliteStatementTest, ValuesComeBackAsTheyWereBound) {
    auto db = Open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->Execute("CREATE TABLE t (n INTEGER, s TEXT, maybe INTEGER)").ok());
    const std::string text("a\0b \xc3\xa9", 6);  // a NUL inside and a two-byte character
    {
        auto insert = db->Prepare("INSERT INTO t VALUES (?1, ?2, ?3)");
        ASSERT_TRUE(insert.ok()) << insert.error();
        insert.value()
            .Bind(1, std::int64_t{-9'000'000'000})
            .Bind(2, text)
            .Bind(3, std::optional<std::int64_t>{});
        ASSERT_TRUE(insert.value().Run().ok());
        insert.value().Reset();  // runs again with fresh bindings: the unbound ?2 is NULL
        insert.value().Bind(1, std::int64_t{7}).Bind(3, std::optional<std::int64_t>{42});
        ASSERT_TRUE(insert.value().Run().ok());
    }
    EXPECT_EQ(db->Changes(), 1);
    EXPECT_EQ(db->LastInsertId(), 2);

    auto select = db->Prepare("SELECT n, s, maybe FROM t ORDER BY rowid");
    ASSERT_TRUE(select.ok());
    auto& rows = select.value();
    ASSERT_EQ(rows.ColumnCount(), 3);
    ASSERT_TRUE(rows.Step().value());
    EXPECT_EQ(rows.Int(0), -9'000'000'000);
    EXPECT_EQ(rows.Text(1), text);
    EXPECT_TRUE(rows.IsNull(2));
    ASSERT_TRUE(rows.Step().value());
    EXPECT_EQ(rows.Int(0), 7);
    EXPECT_TRUE(rows.IsNull(1));
    EXPECT_EQ(rows.Text(1), "");
    EXPECT_EQ(rows.Int(2), 42);
    auto end = rows.Step();
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end.value());
}

TEST_F(SqliteStatementTest, FailuresComeBackAsValues) {
    auto db = Open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->Execute("CREATE TABLE t (n INTEGER UNIQUE)").ok());

    auto bad = db->Prepare("SELEKT 1");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("syntax error"), std::string::npos) << bad.error();
    EXPECT_FALSE(db->Cached("SELECT nothing FROM t").ok());
    auto executed = db->Execute("INSERT INTO nowhere VALUES (1)");
    ASSERT_FALSE(executed.ok());
    EXPECT_NE(executed.error().find("no such table"), std::string::npos) << executed.error();

    auto insert = db->Prepare("INSERT INTO t VALUES (?1)");
    ASSERT_TRUE(insert.ok());
    // A bind that fails is kept for Step, which then runs nothing.
    auto outOfRange = insert.value().Bind(2, std::int64_t{1}).Bind(1, std::int64_t{1}).Run();
    ASSERT_FALSE(outOfRange.ok());
    EXPECT_NE(outOfRange.error().find("range"), std::string::npos) << outOfRange.error();
    insert.value().Reset();
    ASSERT_TRUE(insert.value().Bind(1, std::int64_t{1}).Run().ok());
    insert.value().Reset();
    auto repeated = insert.value().Bind(1, std::int64_t{1}).Run();
    ASSERT_FALSE(repeated.ok());
    EXPECT_NE(repeated.error().find("UNIQUE"), std::string::npos) << repeated.error();

    auto missing = SqliteDatabase::Open((folder_.Path() / "no" / "such.db").string(), SQLITE_OPEN_READWRITE,
                                        std::chrono::seconds{1});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("cannot open"), std::string::npos) << missing.error();
}

// A statement left on a row keeps its read (and the snapshot it saw) open; the lent form resets
// when the use ends, so the next look on that connection sees what others committed since.
TEST_F(SqliteStatementTest, ALentStatementEndsItsReadWhenTheUseEnds) {
    auto reader = Open();
    auto writer = Open();
    ASSERT_TRUE(reader && writer);
    ASSERT_TRUE(writer
                    ->Execute("PRAGMA journal_mode=WAL; CREATE TABLE t (n INTEGER); "
                              "INSERT INTO t VALUES (1), (2)")
                    .ok());
    const std::string count =
        "SELECT (SELECT count(*) FROM t) FROM (SELECT 1 UNION ALL SELECT 2)";  // two rows
    const auto look = [&] {
        auto lent = reader->Cached(count);
        EXPECT_TRUE(lent.ok());
        auto seen = lent.value()->Step();
        EXPECT_TRUE(seen.ok() && seen.value());
        return lent.value()->Int(0);  // the second row is never stepped to
    };
    EXPECT_EQ(look(), 2);
    ASSERT_TRUE(writer->Execute("INSERT INTO t VALUES (3)").ok());
    EXPECT_EQ(look(), 3) << "the cached statement still read an old snapshot";
}

}  // namespace
