#pragma once
// Sign-ins whose password passed its Argon2id check a short while ago, so that the many
// installations signing in with one shared account do not each pay for a check. What is kept is
// never the password nor an unsalted hash of it: only BLAKE2b digests keyed with 32 random bytes
// made when the cache is made and held in locked memory, never written anywhere. The full digest
// covers the account's id, its stored password hash and the presented password, so a changed
// password (a new stored hash) or a removed account (no stored hash to read) misses by itself.
// Only verified passwords are ever remembered. Every lookup compares every entry in constant time.
// Bounded: at most one entry per account and `capacity` entries. Thread-safe.
#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "server/Store.h"

namespace server {

class VerifiedCredentials {
public:
    using Digest = std::array<unsigned char, 32>;

    // `lifetime` zero turns the cache off: nothing is remembered.
    explicit VerifiedCredentials(std::chrono::seconds lifetime, std::size_t capacity = 256);
    ~VerifiedCredentials();
    VerifiedCredentials(const VerifiedCredentials&) = delete;
    VerifiedCredentials& operator=(const VerifiedCredentials&) = delete;

    bool Enabled() const { return lifetime_.count() > 0; }
    // Whether `password` was verified against the account's current stored hash within the lifetime.
    bool Contains(const Account& account, std::string_view password, common::DateTime now) const;
    void Remember(const Account& account, std::string_view password, common::DateTime now);
    // Whether a live entry was made for this account name and password, whatever its stored hash
    // is now: a hint for where to send a sign-in, never a substitute for Contains.
    bool MayContain(std::string_view name, std::string_view password, common::DateTime now) const;
    // A keyed digest of a name and password: the same for the same pair, telling nothing else.
    Digest NameDigest(std::string_view name, std::string_view password) const;

    void ForgetAccount(int accountId);
    // Keeps only the entries of these accounts (ascending ids).
    void ForgetAccountsOtherThan(const std::vector<int>& liveAccounts);
    void ForgetAll();
    std::size_t Size() const;

private:
    struct Entry {
        int accountId = 0;
        Digest nameDigest{};
        Digest fullDigest{};
        common::DateTime expires{};
    };
    Digest FullDigest(const Account& account, std::string_view password) const;
    // True when some live entry's `member` equals `digest`; looks at every entry, found or not.
    bool AnyLive(Digest Entry::*member, const Digest& digest, common::DateTime now) const;

    const std::chrono::seconds lifetime_;
    const std::size_t capacity_;
    std::array<unsigned char, 32> key_{};
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace server
