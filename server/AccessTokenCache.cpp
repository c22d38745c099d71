/*
 * Remembers the caller behind an access hash until an expiry time, in shards with a lock each, so
 * that work on different shards does not wait for one another. Find reads under a shared lock;
 * Remember and the Forget methods take it exclusively. A generation counter ties them together:
 * ForgetIf raises it before removing anything, and Remember refuses a caller that comes with an
 * older value.
 */
#include "server/AccessTokenCache.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace server {

// The capacity is split evenly; one smaller than kShards would divide to 0 and is raised to one
// entry per shard.
AccessTokenCache::AccessTokenCache(std::chrono::seconds lifetime, std::size_t capacity)
    : lifetime_(lifetime), shardCapacity_(std::max<std::size_t>(capacity / kShards, 1)) {}

AccessTokenCache::Shard& AccessTokenCache::ShardOf(const std::string& accessHash) const {
    return shards_[std::hash<std::string>{}(accessHash) % kShards];
}

std::optional<Caller> AccessTokenCache::Find(const std::string& accessHash, common::DateTime now) const {
    // A lifetime of zero or less turns the cache off, here and in Remember.
    if (lifetime_.count() <= 0) {
        return std::nullopt;
    }
    const Shard& shard = ShardOf(accessHash);
    std::shared_lock lock(shard.lock);
    const auto it = shard.entries.find(accessHash);
    if (it == shard.entries.end() || now >= it->second.validUntil) {
        return std::nullopt;
    }
    return it->second.caller;
}

void AccessTokenCache::Remember(const std::string& accessHash, const Caller& caller,
                                common::DateTime validUntil, common::DateTime now, std::uint64_t generation) {
    if (lifetime_.count() <= 0) {
        return;
    }
    // The earlier limit wins: with a lifetime of 30 s, a token valid for 10 s more is kept for 10
    // s.
    const Entry entry{caller, std::min(validUntil, now + lifetime_)};
    if (now >= entry.validUntil) {
        return;
    }
    Shard& shard = ShardOf(accessHash);
    std::unique_lock lock(shard.lock);
    // Checked under the shard's lock: a drop bumps the generation before taking any shard's lock,
    // so either it is seen here or the drop comes after this insertion and removes it.
    if (generation_.load(std::memory_order_acquire) != generation) {
        return;
    }
    // Replacing an entry does not grow the map, so only a new hash has to make room.
    if (shard.entries.size() >= shardCapacity_ && !shard.entries.contains(accessHash)) {
        std::erase_if(shard.entries, [now](const auto& item) { return now >= item.second.validUntil; });
        if (shard.entries.size() >= shardCapacity_) {
            shard.entries.clear();  // all live: start over rather than grow; they refill from the store
        }
    }
    shard.entries.insert_or_assign(accessHash, entry);
}

// Entries are keyed by hash, not by session or account, so a drop has to walk every shard.
template <typename Doomed>
void AccessTokenCache::ForgetIf(Doomed doomed) {
    generation_.fetch_add(1, std::memory_order_acq_rel);
    for (Shard& shard : shards_) {
        std::unique_lock lock(shard.lock);
        std::erase_if(shard.entries, [&](const auto& item) { return doomed(item.second); });
    }
}

void AccessTokenCache::ForgetSession(int sessionId) {
    ForgetIf([sessionId](const Entry& entry) { return entry.caller.sessionId == sessionId; });
}

void AccessTokenCache::ForgetAccount(int accountId) {
    ForgetIf([accountId](const Entry& entry) { return entry.caller.accountId == accountId; });
}

void AccessTokenCache::ForgetAccountsOtherThan(const std::vector<int>& liveAccounts) {
    ForgetIf([&liveAccounts](const Entry& entry) {
        // binary_search needs the list in ascending order; an empty list drops every entry.
        return !std::binary_search(liveAccounts.begin(), liveAccounts.end(), entry.caller.accountId);
    });
}

void AccessTokenCache::ForgetAll() {
    ForgetIf([](const Entry&) { return true; });
}

void AccessTokenCache::ForgetExpired(common::DateTime now) {
    // Not a drop of anything valid, so the generation stays: fills under way remain welcome.
    for (Shard& shard : shards_) {
        std::unique_lock lock(shard.lock);
        std::erase_if(shard.entries, [now](const auto& item) { return now >= item.second.validUntil; });
    }
}

std::size_t AccessTokenCache::Size() const {
    std::size_t size = 0;
    for (const Shard& shard : shards_) {
        // Shards are locked one at a time, so the sum may mix moments; expired entries not yet
        // removed count too.
        std::shared_lock lock(shard.lock);
        size += shard.entries.size();
    }
    return size;
}

}  // namespace server
