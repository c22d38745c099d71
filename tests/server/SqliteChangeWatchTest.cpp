// Whether the SQLite watcher reads the code list again after a change: never for this process's
// own commits, whose changes the kept list already holds, and always when another connection's
// commit came, even one among this process's own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/OwnCodeCommits.h"
#include "server/SqliteStore.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

TEST(OwnCodeCommitsTest, TellsOwnStepsFromAGap) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, std::int64_t>> own;  // steps, in commit order
        std::int64_t seen, current;
        bool onlyOwn;
    };
    const Case cases[] = {
        {"one own commit", {{4, 5}}, 4, 5, true},
        {"own commits one after the other", {{4, 5}, {5, 7}, {7, 8}}, 4, 8, true},
        {"the look came in the middle of them", {{4, 5}, {5, 7}, {7, 8}}, 5, 8, true},
        {"another connection's commit before them", {{5, 6}, {6, 7}}, 4, 7, false},
        {"another connection's commit among them", {{4, 5}, {6, 7}}, 4, 7, false},
        {"another connection's commit after them", {{4, 5}}, 4, 6, false},
        {"no own commit", {}, 4, 5, false},
    };
    for (const auto& c : cases) {
        server::OwnCodeCommits own;
        for (const auto& [before, after] : c.own) {
            own.Commit(before, after, [] {});
        }
        EXPECT_EQ(own.LeadFromTo(c.seen, c.current), c.onlyOwn) << c.what;
    }
}

TEST(OwnCodeCommitsTest, AFailedCommitIsNotTakenAsOwnAndUsedStepsAreForgotten) {
    server::OwnCodeCommits own;
    EXPECT_THROW(own.Commit(1, 2, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
    EXPECT_FALSE(own.LeadFromTo(1, 2)) << "another connection may have made the change that failed here";

    own.Commit(2, 3, [] {});
    own.Commit(3, 4, [] {});
    EXPECT_TRUE(own.LeadFromTo(2, 4));
    EXPECT_FALSE(own.LeadFromTo(2, 4)) << "steps before the count looked at are not kept";
    own.Commit(4, 4, [] {});  // a commit of sessions only: no step
    EXPECT_FALSE(own.LeadFromTo(4, 5));
}

class SqliteChangeWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = server::SqliteStore::Open(path_, 1);
        ASSERT_TRUE(opened.ok()) << opened.error();
        store_ = std::move(opened).value();
        store_->WatchCodeChanges([this] { ++reloads_; });
        WaitForALook();  // the first look reads the list, as a change may have come before it
        ASSERT_EQ(reloads_, 1);
    }

    // Until a look that began after this call has ended.
    void WaitForALook() {
        const auto start = store_->ChangeLooks();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (store_->ChangeLooks() < start + 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);  // pacing the probe
        }
        ASSERT_GE(store_->ChangeLooks(), start + 2) << "the watcher stopped looking";
    }

    server::CodeFields Code(const std::string& text) {
        return server::CodeFields{text,
                                  "3 Golden Keys",
                                  "Universal",
                                  "Borderlands 3",
                                  *common::ParseDateText("05/03/2021 17:00:00"),
                                  std::nullopt};
    }

    // A code inserted by another connection, as a second server or the command line would.
    void InsertElsewhere(const char* text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        const std::string sql =
            std::string("INSERT INTO codes (code, reward, platform, game, discovery) VALUES ('") + text +
            "', 'r', 'Universal', 'Borderlands 3', 0)";
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
    }

    kftest::TempFolder folder_{"keyfinch-watch"};
    const std::string path_ = (folder_.Path() / "db.sqlite").string();
    std::atomic<int> reloads_ = 0;  // before the store: its watcher calls back until it is gone
    std::unique_ptr<server::SqliteStore> store_;
};

TEST_F(SqliteChangeWatchTest, OwnInsertsUpdatesAndDeletesDoNotReadTheListAgain) {
    const int id = store_->InsertCode(Code("A")).value().written->id;
    WaitForALook();
    server::CodeChange change;
    change.reward = "5 Golden Keys";
    ASSERT_TRUE(store_->UpdateCode(id, change).ok());
    WaitForALook();
    for (const char* text : {"B", "C", "D"}) {
        ASSERT_TRUE(store_->InsertCode(Code(text)).ok());
    }
    ASSERT_TRUE(store_->DeleteCode(id).value());
    WaitForALook();
    EXPECT_EQ(reloads_, 1);
}

TEST_F(SqliteChangeWatchTest, AChangeElsewhereAmongOwnOnesReadsTheListAgain) {
    ASSERT_TRUE(store_->InsertCode(Code("A")).ok());
    InsertElsewhere("B");
    ASSERT_TRUE(store_->InsertCode(Code("C")).ok());
    WaitForALook();
    EXPECT_EQ(reloads_, 2);

    InsertElsewhere("D");
    WaitForALook();
    EXPECT_EQ(reloads_, 3);
}

}  // namespace
