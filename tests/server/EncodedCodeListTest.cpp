// The code list cache over a real SQLite file: a change is in the next read from any thread, the
// reply is joined once for all the changes before a read, the ETag depends only on the list, and
// a change made while the list is read again is not undone by that read.
#include "server/EncodedCodeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "server/SqliteStore.h"
#include "support/ChildProcess.h"

namespace {

using server::EncodedCodeList;
using server::StoredCode;

StoredCode Code(int id, const std::string& reward = "3 Golden Keys") {
    StoredCode code;
    code.id = id;
    code.fields.code = "CACHE-" + std::to_string(id) + "-XXXXX-XXXXX-XXXXX";
    code.fields.reward = reward;
    code.fields.platform = "Universal";
    code.fields.game = "Borderlands 3";
    code.fields.discovery = server::FromUnixSeconds(1'600'000'000 + id);
    return code;
}

bool Holds(const server::CodeListReply& reply, int id) {
    const auto it = std::lower_bound(reply.codes.begin(), reply.codes.end(), id,
                                     [](const StoredCode& code, int wanted) { return code.id < wanted; });
    return it != reply.codes.end() && it->id == id;
}

class EncodedCodeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = server::SqliteStore::Open((folder_.Path() / "db.sqlite").string(), 2);
        ASSERT_TRUE(opened.ok()) << opened.error();
        store_ = std::move(opened).value();
    }

    kftest::TempFolder folder_{"keyfinch-cache"};
    std::unique_ptr<server::SqliteStore> store_;
};

TEST_F(EncodedCodeListTest, TheTagAndBodyDependOnTheListOnlyNotOnHowItWasReached) {
    const std::vector<StoredCode> list{Code(1), Code(2), Code(3)};
    const auto expected = EncodedCodeList::Encode(list);
    struct Row {
        const char* history;
        std::vector<StoredCode> upserts;
        std::vector<int> erased;
    };
    const std::vector<Row> rows{
        {"in id order", {Code(1), Code(2), Code(3)}, {}},
        {"out of order", {Code(3), Code(1), Code(2)}, {}},
        {"changed back and forth", {Code(2, "old"), Code(1), Code(3), Code(2)}, {}},
        {"one added and removed again", {Code(1), Code(4), Code(2), Code(3)}, {4}},
    };
    for (const auto& row : rows) {
        EncodedCodeList cache(*store_);
        ASSERT_TRUE(cache.Reload().ok());
        for (const auto& code : row.upserts) {
            cache.Upsert(code);
        }
        for (int id : row.erased) {
            cache.Erase(id);
        }
        EXPECT_EQ(cache.CurrentTag(), expected.etag) << row.history << ": the tag before the reply is joined";
        const auto reply = cache.Current();
        ASSERT_TRUE(reply) << row.history;
        EXPECT_EQ(reply->etag, expected.etag) << row.history;
        EXPECT_EQ(reply->body, expected.body) << row.history;
        EXPECT_EQ(reply->codes.size(), list.size()) << row.history;
    }
    // Before any load the tag is the stored list's, read as a reply would be.
    ASSERT_TRUE(store_->InsertCode(Code(1).fields).ok());
    EncodedCodeList unloaded(*store_);
    const auto stored = store_->ListCodes();
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(unloaded.CurrentTag(), EncodedCodeList::Encode(stored.value()).etag);
    // Any change to any code gives another tag; so does a smaller list.
    EXPECT_NE(EncodedCodeList::Encode({Code(1), Code(2, "4 Golden Keys"), Code(3)}).etag, expected.etag);
    EXPECT_NE(EncodedCodeList::Encode({Code(1), Code(2)}).etag, expected.etag);
    EXPECT_NE(EncodedCodeList::Encode({}).etag, expected.etag);
}

TEST_F(EncodedCodeListTest, ManyChangesAreJoinedOnceByTheNextRead) {
    EncodedCodeList cache(*store_);
    ASSERT_TRUE(cache.Reload().ok());
    const auto before = cache.Current();
    ASSERT_TRUE(before);
    for (int id = 1; id <= 50; ++id) {
        cache.Upsert(Code(id));
    }
    const auto after = cache.Current();
    EXPECT_EQ(after->codes.size(), 50u);
    EXPECT_EQ(after->version, before->version + 1) << "fifty changes, one publication";
    EXPECT_EQ(cache.Current(), after) << "nothing changed since: the same reply";
    cache.Erase(7);
    const auto erased = cache.Current();
    EXPECT_FALSE(Holds(*erased, 7));
    EXPECT_EQ(erased->codes.size(), 49u);
    EXPECT_GT(erased->version, after->version);
}

// Several threads change and read at once: each sees its own change in the read that follows it,
// and publications never go back.
TEST_F(EncodedCodeListTest, EveryThreadReadsItsOwnChangeWhileOthersWrite) {
    EncodedCodeList cache(*store_, std::chrono::milliseconds{1});
    ASSERT_TRUE(cache.Reload().ok());
    std::vector<std::thread> threads;
    std::atomic<int> missed = 0;
    std::atomic<int> wentBack = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::uint64_t lastVersion = 0;
            for (int i = 1; i <= 100; ++i) {
                const int id = t * 1000 + i;
                cache.Upsert(Code(id));
                const auto reply = cache.Current();
                missed += Holds(*reply, id) ? 0 : 1;
                wentBack += reply->version < lastVersion ? 1 : 0;
                lastVersion = reply->version;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(wentBack, 0);
    const auto last = cache.Current();
    EXPECT_EQ(last->codes.size(), 400u);
    std::vector<StoredCode> all;
    for (int t = 0; t < 4; ++t) {
        for (int i = 1; i <= 100; ++i) {
            all.push_back(Code(t * 1000 + i));
        }
    }
    EXPECT_EQ(last->etag, EncodedCodeList::Encode(all).etag);
}

// Writers commit codes and hand them to the cache while another thread reads the whole (long) list
// again and again, as the watcher does after changes: a read that began before a commit must not
// take back the change applied during it, and the changes do not wait for the reads.
TEST_F(EncodedCodeListTest, AChangeMadeWhileTheListIsReadAgainIsKept) {
    std::vector<server::CodeFields> stored;
    for (int i = 1; i <= 3000; ++i) {
        stored.push_back(Code(100000 + i).fields);
    }
    ASSERT_TRUE(store_->ImportCodes(stored, server::ImportMode::Append).ok());
    EncodedCodeList cache(*store_, std::chrono::milliseconds{1});
    ASSERT_TRUE(cache.Reload().ok());
    std::atomic<bool> writing = true;
    std::atomic<int> reloads = 0;
    std::thread reloader([&] {
        while (writing) {
            EXPECT_TRUE(cache.Reload().ok());
            ++reloads;
        }
    });
    std::atomic<int> lost = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&, t] {
            std::vector<int> mine;
            for (int i = 1; i <= 60; ++i) {
                auto written = store_->InsertCode(Code(t * 1000 + i).fields);
                ASSERT_TRUE(written.ok() && written.value().written) << (written.ok() ? "" : written.error());
                cache.Upsert(*written.value().written);
                mine.push_back(written.value().written->id);
                const auto reply = cache.Current();
                for (const int id : mine) {
                    lost += Holds(*reply, id) ? 0 : 1;
                }
            }
        });
    }
    for (auto& thread : writers) {
        thread.join();
    }
    writing = false;
    reloader.join();
    EXPECT_EQ(lost, 0);
    EXPECT_GT(reloads, 1) << "the list was not read again while the writers wrote";
    EXPECT_EQ(cache.Current()->codes.size(), 3120u);
}

}  // namespace
