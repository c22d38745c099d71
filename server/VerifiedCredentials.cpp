/*
 * Remembers verified sign-ins as keyed digests that expire. Remember stores two digests per entry:
 * Contains searches for the one tied to the account id and stored hash, MayContain for the one
 * made of name and password alone. Digests are computed before lock_ is taken, which works because
 * key_ does not change between constructor and destructor. The caller passes the present time in.
 */
#include "server/VerifiedCredentials.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>

#include "server/Tokens.h"

namespace server {
namespace {

static_assert(crypto_generichash_KEYBYTES == 32 && crypto_generichash_BYTES == 32);

// Each part goes in with its length in front, so no two different lists of parts hash alike.
class KeyedDigest {
public:
    // The purpose goes in as the first part, which keeps "name" digests and "account" digests
    // apart even over equal input.
    KeyedDigest(const std::array<unsigned char, 32>& key, std::string_view purpose) {
        crypto_generichash_init(&state_, key.data(), key.size(), crypto_generichash_BYTES);
        Add(purpose);
    }
    ~KeyedDigest() { sodium_memzero(&state_, sizeof state_); }
    KeyedDigest& Add(std::string_view part) {
        // The length has a fixed width of eight bytes. "ab" and "c" go in as 2, ab, 1, c, whereas
        // "a" and "bc" go in as 1, a, 2, bc.
        const std::uint64_t size = part.size();
        crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(&size), sizeof size);
        crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(part.data()), part.size());
        return *this;
    }
    VerifiedCredentials::Digest Finish() {
        VerifiedCredentials::Digest out{};
        crypto_generichash_final(&state_, out.data(), out.size());
        return out;
    }

private:
    crypto_generichash_state state_{};
};

}  // namespace

// The capacity is raised to at least 1, because Remember erases the smallest element of a full
// cache and needs one to exist.
VerifiedCredentials::VerifiedCredentials(std::chrono::seconds lifetime, std::size_t capacity)
    : lifetime_(lifetime), capacity_(std::max<std::size_t>(capacity, 1)) {
    InitCrypto();
    // Kept out of swap and core dumps where the system allows it.
    (void)sodium_mlock(key_.data(), key_.size());
    // Filled after the lock call above, so the random bytes are not written before locking has
    // been tried.
    randombytes_buf(key_.data(), key_.size());
}

VerifiedCredentials::~VerifiedCredentials() {
    sodium_munlock(key_.data(), key_.size());  // also wipes it
}

VerifiedCredentials::Digest VerifiedCredentials::NameDigest(std::string_view name,
                                                            std::string_view password) const {
    return KeyedDigest(key_, "name").Add(name).Add(password).Finish();
}

VerifiedCredentials::Digest VerifiedCredentials::FullDigest(const Account& account,
                                                            std::string_view password) const {
    return KeyedDigest(key_, "account")
        .Add(std::to_string(account.id))
        .Add(account.passwordHash)
        .Add(password)
        .Finish();
}

// The pointer to member selects which digest to compare, so Contains and MayContain share this one
// scan.
bool VerifiedCredentials::AnyLive(Digest Entry::*member, const Digest& digest, common::DateTime now) const {
    std::lock_guard lock(lock_);
    bool found = false;
    for (const Entry& entry : entries_) {
        const bool same = sodium_memcmp((entry.*member).data(), digest.data(), digest.size()) == 0;
        // The bitwise operators do not short-circuit, so a match does not change the steps taken.
        // An entry whose expiry equals now is already dead, the same boundary Remember uses.
        found |= same & (now < entry.expires);
    }
    return found;
}

bool VerifiedCredentials::Contains(const Account& account, std::string_view password,
                                   common::DateTime now) const {
    if (!Enabled()) {
        return false;
    }
    return AnyLive(&Entry::fullDigest, FullDigest(account, password), now);
}

bool VerifiedCredentials::MayContain(std::string_view name, std::string_view password,
                                     common::DateTime now) const {
    if (!Enabled()) {
        return false;
    }
    return AnyLive(&Entry::nameDigest, NameDigest(name, password), now);
}

void VerifiedCredentials::Remember(const Account& account, std::string_view password, common::DateTime now) {
    if (!Enabled()) {
        return;
    }
    // The lifetime runs from this call; a later hit in Contains does not extend it.
    Entry fresh{account.id, NameDigest(account.name, password), FullDigest(account, password),
                now + lifetime_};
    std::lock_guard lock(lock_);
    // The account's own entry goes first, so a repeated sign-in replaces it instead of pushing out
    // another account's. Dropping expired entries here also means that eviction below happens only
    // when live ones fill the cache.
    std::erase_if(entries_,
                  [&](const Entry& entry) { return entry.accountId == account.id || now >= entry.expires; });
    if (entries_.size() >= capacity_) {
        // Full of live entries: the one closest to its end goes.
        entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.expires < b.expires;
        }));
    }
    entries_.push_back(fresh);
}

void VerifiedCredentials::ForgetAccount(int accountId) {
    std::lock_guard lock(lock_);
    std::erase_if(entries_, [accountId](const Entry& entry) { return entry.accountId == accountId; });
}

void VerifiedCredentials::ForgetAccountsOtherThan(const std::vector<int>& liveAccounts) {
    std::lock_guard lock(lock_);
    std::erase_if(entries_, [&liveAccounts](const Entry& entry) {
        // Binary search relies on the ascending order; an unsorted list could drop entries of live
        // accounts. An empty list drops everything.
        return !std::binary_search(liveAccounts.begin(), liveAccounts.end(), entry.accountId);
    });
}

void VerifiedCredentials::ForgetAll() {
    std::lock_guard lock(lock_);
    entries_.clear();
}

std::size_t VerifiedCredentials::Size() const {
    std::lock_guard lock(lock_);
    return entries_.size();
}

}  // namespace server
