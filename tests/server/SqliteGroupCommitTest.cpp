// Writes that queue up while another process holds the SQLite lock are run together once it goes,
// in one transaction: one that fails halfway must leave nothing behind, and take none of the
// others with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "server/SqliteStore.h"
#include "support/ChildProcess.h"
#include "support/SqliteWriteLock.h"

namespace {

using namespace std::chrono_literals;

server::CodeFields Fields(const std::string& text) {
    server::CodeFields fields;
    fields.code = text;
    fields.reward = "3 Golden Keys";
    fields.platform = "Universal";
    fields.game = "Borderlands 3";
    fields.discovery = server::FromUnixSeconds(1'600'000'000);
    return fields;
}

// Polls until `count` writes are waiting in the store; false after a deadline well inside the
// store's own wait for the lock.
bool PendingReaches(server::SqliteStore& store, std::uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (store.PendingWrites() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SqliteGroupCommitTest, AWriteThatFailsHalfwayInASharedTransactionFailsAlone) {
    kftest::TempFolder folder{"keyfinch-group-commit"};
    const std::string path = (folder.Path() / "db.sqlite").string();
    auto opened = server::SqliteStore::Open(path, 2, 10s);
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto& store = *opened.value();
    ASSERT_TRUE(store.InsertCode(Fields("STORD-XXXXX-XXXXX-XXXXX-XXXXX")).ok());

    kftest::SqliteWriteLock lock("sqlite:" + path);
    // The first write waits for the lock; the others queue behind it and form one batch.
    auto first = std::async(std::launch::async,
                            [&] { return store.InsertCode(Fields("FIRST-XXXXX-XXXXX-XXXXX-XXXXX")); });
    ASSERT_TRUE(PendingReaches(store, 1)) << "the first write is waiting for the lock";
    auto before = std::async(std::launch::async,
                             [&] { return store.InsertCode(Fields("BEFOR-XXXXX-XXXXX-XXXXX-XXXXX")); });
    // Inserts its first code, then finds the second already stored and fails.
    auto halfway = std::async(std::launch::async, [&] {
        return store.ImportCodes(
            {Fields("HALFW-XXXXX-XXXXX-XXXXX-XXXXX"), Fields("STORD-XXXXX-XXXXX-XXXXX-XXXXX")},
            server::ImportMode::Append);
    });
    auto account =
        std::async(std::launch::async, [&] { return store.AddAccount("one", server::Role::Reader, "h"); });
    auto sameAccount =
        std::async(std::launch::async, [&] { return store.AddAccount("one", server::Role::Reader, "h"); });
    auto after = std::async(std::launch::async,
                            [&] { return store.InsertCode(Fields("AFTER-XXXXX-XXXXX-XXXXX-XXXXX")); });
    ASSERT_TRUE(PendingReaches(store, 6)) << "the other five are queued behind it";
    lock.Release();

    EXPECT_TRUE(first.get().ok());
    const auto stored = before.get();
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_TRUE(stored.value().written);
    const auto failed = halfway.get();
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("STORD-XXXXX-XXXXX-XXXXX-XXXXX"), std::string::npos) << failed.error();
    EXPECT_NE(account.get().ok(), sameAccount.get().ok()) << "one of two accounts with one name is added";
    EXPECT_TRUE(after.get().ok());

    auto codes = store.ListCodes();
    ASSERT_TRUE(codes.ok()) << codes.error();
    std::vector<std::string> texts;
    for (const auto& code : codes.value()) {
        texts.push_back(code.fields.code);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts,
              (std::vector<std::string>{"AFTER-XXXXX-XXXXX-XXXXX-XXXXX", "BEFOR-XXXXX-XXXXX-XXXXX-XXXXX",
                                        "FIRST-XXXXX-XXXXX-XXXXX-XXXXX", "STORD-XXXXX-XXXXX-XXXXX-XXXXX"}))
        << "the failed import left nothing behind";
    EXPECT_EQ(store.ListAccounts().value().size(), 1u);
}

}  // namespace
