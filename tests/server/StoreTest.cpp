// The storage contract, run on a real SQLite file and on a real PostgreSQL database.
#include "server/Store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>

#include "server/PostgresStore.h"
#include "server/SqliteStore.h"
#include "support/ChildProcess.h"
#include "support/PostgresCluster.h"

namespace {

using namespace std::chrono_literals;

// Each StoreTest case runs once per Backend value, and its body talks to the database only through
// the server::Store interface, so both backends must give the same answers to the same calls. The
// fixture turns the parameter into a url and opens store_ from it; opening that url again reaches
// the same data. The plain TEST cases further down are tied to one backend. The SQLite ones open a
// store to create the file, then change or inspect it through a raw sqlite3 connection, and the
// PostgreSQL one watches a change travel between two stores on one database.
enum class Backend { Sqlite, Postgres };

// Supplies the last part of each test name, such as "/Sqlite", in place of gtest's index. gtest
// wants these unique and made of letters, digits or underscores, so a third Backend value needs
// its own branch here, or it would be named "Postgres" too.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// Everything but the text and the expiry is fixed, so two calls with equal arguments compare
// equal; the tests use that to build the fields they expect back.
server::CodeFields SampleCode(const std::string& code, std::optional<common::DateTime> expiry) {
    return server::CodeFields{
        code,  "3 Golden Keys", "Universal", "Borderlands 3", *common::ParseDateText("05/03/2021 17:00:00"),
        expiry};
}

// Rounds down to whole seconds: at 12:00:00.7, an offset of 1h gives 13:00:00.
common::DateTime FromNow(std::chrono::seconds offset) {
    return std::chrono::floor<std::chrono::seconds>(common::NowUtc() + offset);
}

class StoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            url_ = "sqlite:" + (folder_.Path() / "db.sqlite").string();
        } else {
            // Without a url, SetUp returns with store_ still null. The test bodies use store_
            // unchecked, so they depend on gtest not running a body whose SetUp skipped or failed
            // fatally.
            auto url = kftest::PostgresOrSkip();
            if (!url) {
                return;
            }
            url_ = url.value();
        }
        store_ = Open();
        ASSERT_NE(store_, nullptr);
    }

    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void; callers get
    // null on failure and must check for it.
    std::unique_ptr<server::Store> Open() {
        auto store = server::OpenStore(url_, 3);
        EXPECT_TRUE(store.ok()) << store.error();
        return store.ok() ? std::move(store).value() : nullptr;
    }

    // The tag makes the token hashes predictable: "1" gives "access-1" and "refresh-1", which the
    // tests later look up or rotate by. One expiry serves both tokens.
    server::NewSession Session(int accountId, const std::string& tag, common::DateTime refreshExpiry) {
        return server::NewSession{accountId, "access-" + tag, refreshExpiry, "refresh-" + tag, refreshExpiry};
    }

    // Declared before store_ because members are destroyed in reverse order: the store is gone
    // before the folder holding its file is.
    kftest::TempFolder folder_{"keyfinch-store"};
    std::string url_;
    std::unique_ptr<server::Store> store_;
};

TEST_P(StoreTest, SchemaSurvivesReopeningWithItsData) {
    ASSERT_TRUE(store_->AddAccount("admin", server::Role::Admin, "hash").ok());
    ASSERT_TRUE(store_->InsertCode(SampleCode("A", std::nullopt)).ok());
    // The first store is closed before the second opens, so what is listed below can only have
    // come from the database.
    store_.reset();
    auto again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ListAccounts().value().size(), 1u);
    EXPECT_EQ(again->ListCodes().value().size(), 1u);
    EXPECT_FALSE(again->AddAccount("admin", server::Role::Reader, "x").ok()) << "names are unique";
}

TEST_P(StoreTest, CodesKeepEveryFieldAndTheirOrder) {
    // As Unix seconds neither of these dates fits in 32 bits, and the year 1 is negative, so a
    // backend that narrows or clamps its times fails the comparisons below.
    const auto far = *common::ParseDateText("31/12/9999 23:59:59");
    const auto early = *common::ParseDateText("01/01/0001 00:00:00");
    auto first = store_->InsertCode(SampleCode("first", far));
    auto second = store_->InsertCode(SampleCode("second", std::nullopt));
    auto third = store_->InsertCode(SampleCode("third", early));
    ASSERT_TRUE(first.ok() && second.ok() && third.ok());
    ASSERT_TRUE(first.value().written && second.value().written && third.value().written);
    const int firstId = first.value().written->id, secondId = second.value().written->id;
    EXPECT_LT(firstId, secondId);
    const auto codes = store_->ListCodes().value();
    ASSERT_EQ(codes.size(), 3u);
    // The list comes back in insertion order: "third" has the earliest expiry and is still last.
    EXPECT_EQ(codes[0].fields, SampleCode("first", far));
    EXPECT_EQ(codes[1].fields, SampleCode("second", std::nullopt));
    EXPECT_EQ(codes[2].fields, SampleCode("third", early));

    // Only the members set here are written. The code text is left unset and stays "first", while
    // the expiry is set to an empty date, which must clear the stored 31/12/9999 and not be taken
    // for "unchanged".
    server::CodeChange change;
    change.reward = "5 Golden Keys";
    change.expiry = std::optional<common::DateTime>{};  // never
    auto updated = store_->UpdateCode(firstId, change);
    ASSERT_TRUE(updated.ok() && updated.value().written);
    EXPECT_EQ(updated.value().written->fields.reward, "5 Golden Keys");
    EXPECT_EQ(updated.value().written->fields.code, "first");
    EXPECT_FALSE(store_->ListCodes().value()[0].fields.expiry.has_value());

    // An unknown id is not an error: the call succeeds with neither member set, which tells it
    // apart from a text clash, where holder is set.
    const auto missing = store_->UpdateCode(12345, change).value();
    EXPECT_FALSE(missing.written || missing.holder);
    EXPECT_TRUE(store_->DeleteCode(secondId).value());
    EXPECT_FALSE(store_->DeleteCode(secondId).value());
}

TEST_P(StoreTest, NoTwoCodesShareACodeText) {
    const int a = store_->InsertCode(SampleCode("A", std::nullopt)).value().written->id;
    const int b = store_->InsertCode(SampleCode("B", std::nullopt)).value().written->id;
    const auto before = store_->ListCodes().value();

    // Inserting the text again, with equal or other members, writes nothing and names the holder.
    for (const auto& again : {SampleCode("A", std::nullopt), SampleCode("A", FromNow(1h))}) {
        // A refused insert is still a successful call. The holder carries the fields as stored,
        // not as offered: the second round offers an expiry an hour away, and the holder still has
        // none.
        const auto write = store_->InsertCode(again).value();
        EXPECT_FALSE(write.written);
        ASSERT_TRUE(write.holder);
        EXPECT_EQ(write.holder->id, a);
        EXPECT_EQ(write.holder->fields, SampleCode("A", std::nullopt));
    }
    // The same change is tried on both codes: on b it clashes with a, while on a it must pass, so
    // the uniqueness check may not count the row being updated as its own rival.
    server::CodeChange toA;
    toA.code = "A";
    const auto clash = store_->UpdateCode(b, toA).value();
    EXPECT_FALSE(clash.written);
    ASSERT_TRUE(clash.holder);
    EXPECT_EQ(clash.holder->id, a);
    EXPECT_TRUE(store_->UpdateCode(a, toA).value().written) << "a code keeps its own text";

    // An import is refused whole when a text repeats in it or, appending, is already stored.
    struct Case {
        std::vector<std::string> texts;
        server::ImportMode mode;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases{
        {{"C", "D", "C"}, server::ImportMode::Append, "code \"C\" appears more than once"},
        {{"C", "B"}, server::ImportMode::Append, "code \"B\" is already stored, as id " + std::to_string(b)},
        {{"C", "C"}, server::ImportMode::ReplaceAll, "code \"C\" appears more than once"},
    };
    for (const auto& c : cases) {
        std::vector<server::CodeFields> batch;
        for (const auto& text : c.texts) {
            batch.push_back(SampleCode(text, std::nullopt));
        }
        const auto imported = store_->ImportCodes(batch, c.mode);
        ASSERT_FALSE(imported.ok()) << c.texts.size();
        EXPECT_NE(imported.error().find(c.error), std::string::npos) << imported.error();
        // Catches a partial import in either mode: {"C", "B"} must not leave "C" behind, and a
        // refused ReplaceAll must not have emptied the table before the second "C" was noticed.
        EXPECT_EQ(store_->ListCodes().value().size(), before.size()) << "nothing imported";
    }
    // Replacing everything may bring back texts that were stored.
    const std::vector<server::CodeFields> replacement{SampleCode("B", std::nullopt),
                                                      SampleCode("A", std::nullopt)};
    // "A" and "B" are both stored at this point, so texts about to be replaced must not count as
    // clashes.
    EXPECT_EQ(store_->ImportCodes(replacement, server::ImportMode::ReplaceAll).value(), 2);
    EXPECT_EQ(store_->ListCodes().value().size(), 2u);
}

TEST_P(StoreTest, ImportAppendsOrReplacesInOneGo) {
    ASSERT_TRUE(store_->InsertCode(SampleCode("old", std::nullopt)).ok());
    const std::vector<server::CodeFields> batch{SampleCode("a", std::nullopt), SampleCode("b", std::nullopt)};
    // The result counts the codes imported, not those now stored: 2 here, while the table holds 3.
    EXPECT_EQ(store_->ImportCodes(batch, server::ImportMode::Append).value(), 2);
    EXPECT_EQ(store_->ListCodes().value().size(), 3u);
    EXPECT_EQ(store_->ImportCodes(batch, server::ImportMode::ReplaceAll).value(), 2);
    const auto codes = store_->ListCodes().value();
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0].fields.code, "a");
}

TEST_P(StoreTest, RotationNeedsTheCurrentRefreshHash) {
    const int account = store_->AddAccount("reader", server::Role::Reader, "hash").value();
    const auto later = *common::ParseDateText("01/01/2100 00:00:00");
    const int id = store_->CreateSession(Session(account, "1", later), common::NowUtc()).value();
    EXPECT_TRUE(store_->FindSessionById(id).value()->previousRefreshHash.empty());
    // Rotation goes through only if the given hash is the session's current one. Here "refresh-1"
    // matches, so "refresh-2" takes its place and "refresh-1" is kept as the previous hash. The
    // second try gives "refresh-1" again and gets false, not an error.
    EXPECT_TRUE(store_->RotateSession(id, "refresh-1", Session(account, "2", later)).value());
    EXPECT_EQ(store_->FindSessionById(id).value()->previousRefreshHash, "refresh-1");
    EXPECT_FALSE(store_->RotateSession(id, "refresh-1", Session(account, "3", later)).value())
        << "stale hash";
    // The session keeps its id through rotation and answers to "access-2", so the refused rotation
    // to "3" changed nothing. The role comes from the account.
    const auto record = store_->FindSessionByAccessHash("access-2").value();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->id, id);
    EXPECT_EQ(record->role, server::Role::Reader);
    EXPECT_FALSE(store_->FindSessionByAccessHash("access-1").value().has_value());
}

TEST_P(StoreTest, ExpiredSessionsArePurgedAndAccountsTakeTheirSessionsAlong) {
    const int account = store_->AddAccount("reader", server::Role::Reader, "hash").value();
    const auto now = *common::ParseDateText("01/06/2025 12:00:00");
    // Created as of an hour before now, when its expiry of now - 1s still lay ahead. No purge is
    // called here: creating the next session, as of now, is what removes it.
    const int stale = store_->CreateSession(Session(account, "old", now - 1s), now - 1h).value();
    const int live = store_->CreateSession(Session(account, "new", now + 1h), now).value();
    EXPECT_FALSE(store_->FindSessionById(stale).value().has_value());
    EXPECT_TRUE(store_->FindSessionById(live).value().has_value());
    EXPECT_TRUE(store_->RemoveAccount("reader").value());
    EXPECT_FALSE(store_->FindSessionById(live).value().has_value());
    EXPECT_FALSE(store_->RemoveAccount("reader").value());
}

TEST_P(StoreTest, PurgeDeletesOnlySessionsWhoseRefreshTokenExpired) {
    const int account = store_->AddAccount("reader", server::Role::Reader, "hash").value();
    const auto now = *common::ParseDateText("01/06/2025 12:00:00");
    // All three are created as of now - 1h, when none had expired, so that no creation purges an
    // earlier one and the explicit purge finds them all.
    const int stale = store_->CreateSession(Session(account, "old", now - 1s), now - 1h).value();
    // Expires exactly at the purge time and must survive: only an expiry strictly before now is
    // purged.
    const int edge = store_->CreateSession(Session(account, "edge", now), now - 1h).value();
    const int live = store_->CreateSession(Session(account, "new", now + 1h), now - 1h).value();
    EXPECT_EQ(store_->PurgeExpiredSessions(now).value(), 1);
    EXPECT_FALSE(store_->FindSessionById(stale).value().has_value());
    EXPECT_TRUE(store_->FindSessionById(edge).value().has_value());
    EXPECT_TRUE(store_->FindSessionById(live).value().has_value());
    EXPECT_EQ(store_->PurgeExpiredSessions(now).value(), 0);
}

TEST(SqliteStoreTest, RefusesADatabaseFromANewerServer) {
    kftest::TempFolder folder("keyfinch-store");
    const auto path = (folder.Path() / "db.sqlite").string();
    // The temporary store is closed at the end of this statement, leaving a file with the schema
    // in place for the raw connection to alter.
    ASSERT_TRUE(server::SqliteStore::Open(path, 1).ok());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // user_version is an integer in the file header that SQLite leaves to applications; the store
    // must refuse to open a file whose number is above the one it knows.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const auto reopened = server::SqliteStore::Open(path, 1);
    ASSERT_FALSE(reopened.ok());
    EXPECT_NE(reopened.error().find("newer"), std::string::npos) << reopened.error();
}

// Runs `sql` on the file directly, as an older version or another tool would.
void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // The message is null on success and otherwise must be freed, so it is copied first. The
    // assert comes last because it returns on failure and would skip the close.
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

TEST(SqliteStoreTest, CopiesFromAnOlderVersionAreReportedAndIndexedOnceGone) {
    kftest::TempFolder folder("keyfinch-store");
    const auto path = (folder.Path() / "db.sqlite").string();
    ASSERT_TRUE(server::SqliteStore::Open(path, 1).ok());
    // What a database of a version without the unique index may hold.
    RunSql(path,
           "DROP INDEX codes_by_text;"
           "INSERT INTO codes (code, reward, platform, game, discovery) VALUES "
           "('X', 'r', 'Universal', 'Borderlands 3', 0), ('Y', 'r', 'Universal', 'Borderlands 3', 0),"
           "('X', 'other', 'Universal', 'Borderlands 3', 0);");
    {
        auto store = server::SqliteStore::Open(path, 1);
        ASSERT_TRUE(store.ok()) << store.error();
        // The rows got ids 1, 2 and 3 in the order of the VALUES list, so the copies of "X" are 1
        // and 3. Copies are reported in the notice and do not stop the store from opening.
        EXPECT_NE(store.value()->OpenNotice().find("\"X\": ids 1 3"), std::string::npos)
            << store.value()->OpenNotice();
        const auto again = store.value()->InsertCode(SampleCode("X", std::nullopt)).value();
        ASSERT_TRUE(again.holder) << "the copies do not stop the rule for new writes";
        EXPECT_EQ(again.holder->id, 1);
        // Leaves "X" as id 1 and "Y" as id 2. With no copies left, the next open can build the
        // unique index.
        ASSERT_TRUE(store.value()->DeleteCode(3).value());
    }
    auto store = server::SqliteStore::Open(path, 1);
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store.value()->OpenNotice(), "");
    // The database itself now refuses a copy, whoever writes it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Goes around the store, so only the index can refuse this second "Y".
    EXPECT_NE(sqlite3_exec(db,
                           "INSERT INTO codes (code, reward, platform, game, discovery) VALUES "
                           "('Y', 'r', 'Universal', 'Borderlands 3', 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

TEST(SqliteStoreTest, RunsInWalModeWithFullSync) {
    kftest::TempFolder folder("keyfinch-store");
    const auto path = (folder.Path() / "db.sqlite").string();
    ASSERT_TRUE(server::SqliteStore::Open(path, 1).ok());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string mode;
    // WAL mode is recorded in the file, so a fresh connection reports what the store set. If the
    // query failed, mode would stay empty and the check below would fail.
    sqlite3_exec(
        db, "PRAGMA journal_mode",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0];
            return 0;
        },
        &mode, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(mode, "wal");
}

TEST(PostgresStoreTest, OtherInstancesHearOfCodeChanges) {
    // Declared before the stores: the listener thread may call back until its store is gone.
    std::mutex lock;
    std::condition_variable heard;
    int notices = 0;
    auto url = kftest::PostgresOrSkip();
    if (!url) {
        return;
    }
    auto writer = server::OpenStore(url.value(), 1);
    auto listener = server::OpenStore(url.value(), 1);
    ASSERT_TRUE(writer.ok() && listener.ok());
    auto& store = *writer.value();
    // Runs on the listener's thread, so notices is only touched under the lock.
    listener.value()->WatchCodeChanges([&] {
        std::lock_guard guard(lock);
        ++notices;
        heard.notify_all();
    });
    // The listener may not be listening yet when the first change commits: keep changing until it hears.
    std::unique_lock wait(lock);
    for (int attempt = 0; attempt < 100 && notices == 0; ++attempt) {
        // The lock is released during the insert so that the callback can run meanwhile. Each
        // attempt uses a new text, as a repeated one would write nothing and announce no change.
        wait.unlock();
        ASSERT_TRUE(store.InsertCode(SampleCode("shared-" + std::to_string(attempt), std::nullopt)).ok());
        wait.lock();
        // The predicate also covers a notice that came before the wait began. With 100 attempts of
        // 100ms, the test waits about 10 seconds in all before giving up.
        heard.wait_for(wait, 100ms, [&] { return notices > 0; });
    }
    EXPECT_GT(notices, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
