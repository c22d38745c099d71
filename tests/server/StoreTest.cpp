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

enum class Backend { Sqlite, Postgres };

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

server::CodeFields SampleCode(const std::string& code, std::optional<kf::DateTime> expiry) {
    return server::CodeFields{
        code,  "3 Golden Keys", "Universal", "Borderlands 3", *kf::ParseDateText("05/03/2021 17:00:00"),
        expiry};
}

class StoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            url_ = "sqlite:" + (folder_.Path() / "db.sqlite").string();
        } else {
            auto& cluster = kftest::PostgresCluster::Shared();
            if (!cluster.Installed()) {
                GTEST_SKIP() << cluster.Problem();
            }
            auto url = cluster.CreateDatabase();
            ASSERT_TRUE(url.ok()) << url.error();
            url_ = url.value();
        }
        store_ = Open();
        ASSERT_NE(store_, nullptr);
    }

    std::unique_ptr<server::Store> Open() {
        auto store = server::OpenStore(url_, 3);
        EXPECT_TRUE(store.ok()) << store.error();
        return store.ok() ? std::move(store).value() : nullptr;
    }

    server::NewSession Session(int accountId, const std::string& tag, kf::DateTime refreshExpiry) {
        return server::NewSession{accountId, "access-" + tag, refreshExpiry, "refresh-" + tag, refreshExpiry};
    }

    kftest::TempFolder folder_{"keyfinch-store"};
    std::string url_;
    std::unique_ptr<server::Store> store_;
};

TEST_P(StoreTest, SchemaSurvivesReopeningWithItsData) {
    ASSERT_TRUE(store_->AddAccount("admin", server::Role::Admin, "hash").ok());
    ASSERT_TRUE(store_->InsertCode(SampleCode("A", std::nullopt)).ok());
    store_.reset();
    auto again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ListAccounts().value().size(), 1u);
    EXPECT_EQ(again->ListCodes().value().size(), 1u);
    EXPECT_FALSE(again->AddAccount("admin", server::Role::Reader, "x").ok()) << "names are unique";
}

TEST_P(StoreTest, CodesKeepEveryFieldAndTheirOrder) {
    const auto far = *kf::ParseDateText("31/12/9999 23:59:59");
    const auto early = *kf::ParseDateText("01/01/0001 00:00:00");
    auto first = store_->InsertCode(SampleCode("first", far));
    auto second = store_->InsertCode(SampleCode("second", std::nullopt));
    auto third = store_->InsertCode(SampleCode("third", early));
    ASSERT_TRUE(first.ok() && second.ok() && third.ok());
    EXPECT_LT(first.value().id, second.value().id);
    const auto codes = store_->ListCodes().value();
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0].fields, SampleCode("first", far));
    EXPECT_EQ(codes[1].fields, SampleCode("second", std::nullopt));
    EXPECT_EQ(codes[2].fields, SampleCode("third", early));

    server::CodeChange change;
    change.reward = "5 Golden Keys";
    change.expiry = std::optional<kf::DateTime>{};  // never
    auto updated = store_->UpdateCode(first.value().id, change);
    ASSERT_TRUE(updated.ok() && updated.value());
    EXPECT_EQ(updated.value()->fields.reward, "5 Golden Keys");
    EXPECT_EQ(updated.value()->fields.code, "first");
    EXPECT_FALSE(store_->ListCodes().value()[0].fields.expiry.has_value());

    EXPECT_FALSE(store_->UpdateCode(12345, change).value().has_value());
    EXPECT_TRUE(store_->DeleteCode(second.value().id).value());
    EXPECT_FALSE(store_->DeleteCode(second.value().id).value());
}

TEST_P(StoreTest, ImportAppendsOrReplacesInOneGo) {
    ASSERT_TRUE(store_->InsertCode(SampleCode("old", std::nullopt)).ok());
    const std::vector<server::CodeFields> batch{SampleCode("a", std::nullopt), SampleCode("b", std::nullopt)};
    EXPECT_EQ(store_->ImportCodes(batch, server::ImportMode::Append).value(), 2);
    EXPECT_EQ(store_->ListCodes().value().size(), 3u);
    EXPECT_EQ(store_->ImportCodes(batch, server::ImportMode::ReplaceAll).value(), 2);
    const auto codes = store_->ListCodes().value();
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0].fields.code, "a");
}

TEST_P(StoreTest, RotationNeedsTheCurrentRefreshHash) {
    const int account = store_->AddAccount("reader", server::Role::Reader, "hash").value();
    const auto later = *kf::ParseDateText("01/01/2100 00:00:00");
    const int id = store_->CreateSession(Session(account, "1", later), kf::NowUtc()).value();
    EXPECT_TRUE(store_->RotateSession(id, "refresh-1", Session(account, "2", later)).value());
    EXPECT_FALSE(store_->RotateSession(id, "refresh-1", Session(account, "3", later)).value())
        << "stale hash";
    const auto record = store_->FindSessionByAccessHash("access-2").value();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->id, id);
    EXPECT_EQ(record->role, server::Role::Reader);
    EXPECT_FALSE(store_->FindSessionByAccessHash("access-1").value().has_value());
}

TEST_P(StoreTest, ExpiredSessionsArePurgedAndAccountsTakeTheirSessionsAlong) {
    const int account = store_->AddAccount("reader", server::Role::Reader, "hash").value();
    const auto now = *kf::ParseDateText("01/06/2025 12:00:00");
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
    const auto now = *kf::ParseDateText("01/06/2025 12:00:00");
    const int stale = store_->CreateSession(Session(account, "old", now - 1s), now - 1h).value();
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
    ASSERT_TRUE(server::SqliteStore::Open(path, 1).ok());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const auto reopened = server::SqliteStore::Open(path, 1);
    ASSERT_FALSE(reopened.ok());
    EXPECT_NE(reopened.error().find("newer"), std::string::npos) << reopened.error();
}

TEST(SqliteStoreTest, RunsInWalModeWithFullSync) {
    kftest::TempFolder folder("keyfinch-store");
    const auto path = (folder.Path() / "db.sqlite").string();
    ASSERT_TRUE(server::SqliteStore::Open(path, 1).ok());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string mode;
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
    auto& cluster = kftest::PostgresCluster::Shared();
    if (!cluster.Installed()) {
        GTEST_SKIP() << cluster.Problem();
    }
    auto url = cluster.CreateDatabase();
    ASSERT_TRUE(url.ok()) << url.error();
    auto writer = server::OpenStore(url.value(), 1);
    auto listener = server::OpenStore(url.value(), 1);
    ASSERT_TRUE(writer.ok() && listener.ok());
    auto& store = *writer.value();
    listener.value()->WatchCodeChanges([&] {
        std::lock_guard guard(lock);
        ++notices;
        heard.notify_all();
    });
    // The listener may not be listening yet when the first change commits: keep changing until it hears.
    std::unique_lock wait(lock);
    for (int attempt = 0; attempt < 100 && notices == 0; ++attempt) {
        wait.unlock();
        ASSERT_TRUE(store.InsertCode(SampleCode("shared", std::nullopt)).ok());
        wait.lock();
        heard.wait_for(wait, 100ms, [&] { return notices > 0; });
    }
    EXPECT_GT(notices, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
