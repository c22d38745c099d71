// The two memories of the sign-in path on their own: accepted access tokens and verified passwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/AccessTokenCache.h"
#include "server/VerifiedCredentials.h"

namespace {

using namespace std::chrono_literals;
using server::AccessTokenCache;
using server::Caller;
using server::VerifiedCredentials;

// The times given to the caches below are this instant or an offset from it, so a test crosses a
// lifetime by arithmetic instead of sleeping.
const common::DateTime kStart = *common::ParseDateText("01/06/2025 12:00:00");

// An entry ends at the smaller of the cache's lifetime and the token's remaining validity, and the
// end itself is already a miss. With a 60 s cache and a token valid for 7 s, the lookup at 6 s
// hits and the one at 7 s does not.
TEST(AccessTokenCacheTest, AnEntryEndsAtTheEarliestOfItsBoundsAndTheCachesLifetime) {
    struct Case {
        const char* what;
        std::chrono::seconds cacheLifetime;
        std::chrono::seconds tokenValidFor;
        std::chrono::seconds lastHitAfter;  // found up to just before this, never at or after it
    };
    const std::vector<Case> cases{
        {"the cache's lifetime comes first", 5s, 60s, 5s},
        {"the token's expiry comes first", 60s, 7s, 7s},
        {"an already expired token is not kept", 60s, 0s, 0s},
        {"a cache with no lifetime keeps nothing", 0s, 60s, 0s},
    };
    for (const auto& c : cases) {
        AccessTokenCache cache(c.cacheLifetime);
        cache.Remember("hash", Caller{1, 2, server::Role::Admin}, kStart + c.tokenValidFor, kStart,
                       cache.Generation());
        // A bound of zero has no moment before it at which the entry could be found, so those rows
        // check only the miss at kStart itself.
        if (c.lastHitAfter > 0s) {
            const auto hit = cache.Find("hash", kStart + c.lastHitAfter - 1s);
            ASSERT_TRUE(hit) << c.what;
            EXPECT_EQ(hit->sessionId, 1);
            EXPECT_EQ(hit->accountId, 2);
            EXPECT_EQ(hit->role, server::Role::Admin);
        }
        EXPECT_FALSE(cache.Find("hash", kStart + c.lastHitAfter)) << c.what;
        EXPECT_FALSE(cache.Find("other", kStart)) << c.what;
    }
}

// Sessions 1 and 2 share account 1 while session 3 belongs to account 2. Dropping session 1 must
// therefore leave its sibling s2a1, which dropping account 1 must take as well.
TEST(AccessTokenCacheTest, EachDropTakesExactlyItsEntries) {
    struct Case {
        const char* what;
        void (*drop)(AccessTokenCache&);
        std::vector<std::string> left;
    };
    const std::vector<Case> cases{
        {"one session", [](AccessTokenCache& c) { c.ForgetSession(1); }, {"s2a1", "s3a2"}},
        {"one account", [](AccessTokenCache& c) { c.ForgetAccount(1); }, {"s3a2"}},
        {"all but the live accounts",
         [](AccessTokenCache& c) {
             // The list names accounts to keep. Account 5 has no entry here, which must do no
             // harm: account 2 stays and account 1 goes.
             c.ForgetAccountsOtherThan({2, 5});
         },
         {"s3a2"}},
        {"everything", [](AccessTokenCache& c) { c.ForgetAll(); }, {}},
        {"the expired only", [](AccessTokenCache& c) { c.ForgetExpired(kStart); }, {"s1a1", "s2a1", "s3a2"}},
    };
    for (const auto& c : cases) {
        AccessTokenCache cache(60s);
        cache.Remember("s1a1", Caller{1, 1}, kStart + 60s, kStart, cache.Generation());
        cache.Remember("s2a1", Caller{2, 1}, kStart + 60s, kStart, cache.Generation());
        cache.Remember("s3a2", Caller{3, 2}, kStart + 60s, kStart, cache.Generation());
        c.drop(cache);
        for (const char* hash : {"s1a1", "s2a1", "s3a2"}) {
            const bool kept = std::find(c.left.begin(), c.left.end(), hash) != c.left.end();
            EXPECT_EQ(cache.Find(hash, kStart).has_value(), kept) << c.what << ": " << hash;
        }
        // Lookups alone would not notice an entry that can no longer be found but still takes up
        // room, so the count is compared too.
        EXPECT_EQ(cache.Size(), c.left.size()) << c.what;
    }
}

// The generation guards against a race: a caller takes it before reading the session and hands it
// back with the result. A drop in between moves it on, and Remember then stores nothing for the
// older value.
TEST(AccessTokenCacheTest, WhatWasReadBeforeADropIsNotAddedAfterIt) {
    AccessTokenCache cache(60s);
    const auto before = cache.Generation();  // a request starts reading its session...
    // Session 7 has no entry yet, so there is nothing to remove. The drop must still count, or the
    // Remember below would bring an ended session back.
    cache.ForgetSession(7);                  // ...while a logout ends it
    cache.Remember("hash", Caller{7, 1}, kStart + 60s, kStart, before);
    EXPECT_FALSE(cache.Find("hash", kStart));
    // The same call with the current generation is kept, which shows that the stale generation
    // alone caused the refusal above.
    cache.Remember("hash", Caller{7, 1}, kStart + 60s, kStart, cache.Generation());
    EXPECT_TRUE(cache.Find("hash", kStart));
}

TEST(AccessTokenCacheTest, SizeStaysWithinTheBound) {
    AccessTokenCache cache(60s, /*capacity=*/64);
    for (int i = 0; i < 5000; ++i) {
        cache.Remember("hash" + std::to_string(i), Caller{i, 1}, kStart + 60s, kStart, cache.Generation());
        // Checked after each insertion, since a cache that trimmed itself only now and then could
        // pass a single check at the end.
        ASSERT_LE(cache.Size(), 64u);
    }
    EXPECT_TRUE(cache.Find("hash4999", kStart)) << "the newest entry is always kept";
}

// The hash is only compared as text here. The tests remember several different passwords for this
// one account, and none is verified against it.
server::Account ReaderAccount() {
    return server::Account{3, "reader", server::Role::Reader, "$argon2id$v=19$stored-hash-one"};
}

// A hit needs the password, the account's id and its stored hash to agree with what was
// remembered. The rows after the first change one of these at a time, so each miss has a single
// cause.
TEST(VerifiedCredentialsTest, OnlyTheSamePasswordForTheSameStoredHashHits) {
    VerifiedCredentials credentials(60s);
    const auto account = ReaderAccount();
    credentials.Remember(account, "right password", kStart);
    struct Case {
        const char* what;
        server::Account account;
        std::string password;
        bool hit;
    };
    auto changedHash = account;
    changedHash.passwordHash = "$argon2id$v=19$stored-hash-two";
    auto otherId = account;
    otherId.id = 4;
    const std::vector<Case> cases{
        {"as remembered", account, "right password", true},
        {"another password", account, "wrong password", false},
        {"a prefix of the password", account, "right", false},
        {"the password was changed since", changedHash, "right password", false},
        {"another account with the same name and hash", otherId, "right password", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(credentials.Contains(c.account, c.password, kStart + 1s), c.hit) << c.what;
    }
    // MayContain is given a name and a password but no id or stored hash, so it can answer without
    // the account at hand. A yes from it is weaker than one from Contains, which also compares
    // those two.
    EXPECT_TRUE(credentials.MayContain("reader", "right password", kStart));
    EXPECT_FALSE(credentials.MayContain("reader", "wrong password", kStart));
    EXPECT_FALSE(credentials.MayContain("admin", "right password", kStart));
}

TEST(VerifiedCredentialsTest, EntriesEndWithTheirLifetimeAndWithTheirAccount) {
    const auto account = ReaderAccount();
    VerifiedCredentials credentials(60s);
    credentials.Remember(account, "pw", kStart);
    EXPECT_TRUE(credentials.Contains(account, "pw", kStart + 59s));
    // The end is exclusive: remembered at kStart for 60 s, the entry hits at 59 s and misses at 60
    // s, for both kinds of lookup.
    EXPECT_FALSE(credentials.Contains(account, "pw", kStart + 60s));
    EXPECT_FALSE(credentials.MayContain("reader", "pw", kStart + 60s));

    credentials.Remember(account, "pw", kStart);
    // Dropping the neighbouring id 4 must leave account 3 alone.
    credentials.ForgetAccount(account.id + 1);
    EXPECT_TRUE(credentials.Contains(account, "pw", kStart));
    credentials.ForgetAccount(account.id);
    EXPECT_FALSE(credentials.Contains(account, "pw", kStart));
    credentials.Remember(account, "pw", kStart);
    credentials.ForgetAccountsOtherThan({account.id});
    EXPECT_TRUE(credentials.Contains(account, "pw", kStart));
    credentials.ForgetAccountsOtherThan({1, 2});
    EXPECT_FALSE(credentials.Contains(account, "pw", kStart));

    VerifiedCredentials off(0s);
    off.Remember(account, "pw", kStart);
    EXPECT_FALSE(off.Contains(account, "pw", kStart));
    // With no lifetime nothing is stored at all, as opposed to being stored and found expired.
    EXPECT_EQ(off.Size(), 0u);
}

TEST(VerifiedCredentialsTest, OneEntryPerAccountAndNoMoreThanTheBound) {
    VerifiedCredentials credentials(60s, /*capacity=*/8);
    auto account = ReaderAccount();
    credentials.Remember(account, "old", kStart);
    credentials.Remember(account, "new", kStart + 1s);
    // Remembering a second password for the same account replaces the first, so the count stays at
    // one.
    EXPECT_EQ(credentials.Size(), 1u);
    EXPECT_TRUE(credentials.Contains(account, "new", kStart + 1s));
    // A hundred accounts pass through eight places, each remembered a second after the one before,
    // which gives the entries a clear order of age.
    for (int id = 100; id < 200; ++id) {
        account.id = id;
        account.name = "user" + std::to_string(id);
        credentials.Remember(account, "pw", kStart + std::chrono::seconds(id));
        ASSERT_LE(credentials.Size(), 8u);
    }
    EXPECT_TRUE(credentials.Contains(account, "pw", kStart + 199s)) << "the newest is kept";
    account.id = 100;
    EXPECT_FALSE(credentials.Contains(account, "pw", kStart + 100s)) << "the oldest made room";
}

TEST(VerifiedCredentialsTest, DigestsDependOnAKeyMadeForEachCache) {
    VerifiedCredentials one(60s), two(60s);
    EXPECT_EQ(one.NameDigest("reader", "pw"), one.NameDigest("reader", "pw"));
    EXPECT_NE(one.NameDigest("reader", "pw"), two.NameDigest("reader", "pw"));
    // Both pairs join to the same text, "readerpw", so the digest has to take in where the name
    // ends and the password begins.
    EXPECT_NE(one.NameDigest("reader", "pw"), one.NameDigest("reade", "rpw")) << "parts are delimited";
}

}  // namespace
