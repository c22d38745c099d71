#pragma once
// Callers of recently seen access tokens, keyed by the token's stored hash, so that a request
// with a token this process has already accepted skips the database. An entry never outlives the
// token's access expiry, its session's refresh expiry (after which a purge may delete the session)
// or a short lifetime of its own, which bounds how long a change this process was not told about
// can go unnoticed. Every change that ends or rotates a session drops its entries at once; an
// entry read from the store before such a drop is not added after it (see Generation). Sharded,
// with readers sharing each shard's lock, so that it is not a point of contention. Thread-safe.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/DateTime.h"
#include "server/Store.h"

namespace server {

// Who is asking, once an access token has been accepted.
struct Caller {
    int sessionId = 0;
    int accountId = 0;
    Role role = Role::Reader;
};

class AccessTokenCache {
public:
    // `lifetime` zero turns the cache off: nothing is remembered.
    explicit AccessTokenCache(std::chrono::seconds lifetime, std::size_t capacity = 100'000);

    // The caller of a remembered token that is still valid at `now`.
    std::optional<Caller> Find(const std::string& accessHash, common::DateTime now) const;
    // Taken before reading a session from the store and handed to Remember: a drop in between
    // makes Remember ignore what was read, as it may predate the drop.
    std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
    // Remembers a caller read from the store, valid until the earliest of `validUntil` and the
    // cache's own lifetime from `now`.
    void Remember(const std::string& accessHash, const Caller& caller, common::DateTime validUntil,
                  common::DateTime now, std::uint64_t generation);

    void ForgetSession(int sessionId);
    void ForgetAccount(int accountId);
    // Keeps only the entries of these accounts (ascending ids).
    void ForgetAccountsOtherThan(const std::vector<int>& liveAccounts);
    void ForgetAll();
    // Drops the entries no longer valid at `now` (they are never accepted anyway; this frees them).
    void ForgetExpired(common::DateTime now);
    std::size_t Size() const;

private:
    struct Entry {
        Caller caller;
        common::DateTime validUntil{};
    };
    struct Shard {
        mutable std::shared_mutex lock;
        std::unordered_map<std::string, Entry> entries;
    };
    static constexpr std::size_t kShards = 16;

    Shard& ShardOf(const std::string& accessHash) const;
    template <typename Doomed>
    void ForgetIf(Doomed doomed);

    const std::chrono::seconds lifetime_;
    const std::size_t shardCapacity_;
    std::atomic<std::uint64_t> generation_ = 0;
    mutable std::array<Shard, kShards> shards_;
};

}  // namespace server
