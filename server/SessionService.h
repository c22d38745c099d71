#pragma once
// Sessions of the code service: logins with a password, token refresh with rotation, logout, and
// the check of an access token on every other request. Secrets are compared in constant time and
// stored only as hashes; a wrong user name and a wrong password fail alike and take as long.
// Durable state lives in the store; accepted tokens and verified passwords are remembered for a
// short while in memory (AccessTokenCache, VerifiedCredentials) and dropped by every change that
// ends them, here or, as the store reports it, in another process. Thread-safe.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/AccessTokenCache.h"
#include "server/PasswordHasher.h"
#include "server/Problem.h"
#include "server/Settings.h"
#include "server/Store.h"
#include "server/UtcClock.h"
#include "server/VerifiedCredentials.h"

namespace server {

// What the client receives: the tokens in clear, once.
struct IssuedSession {
    int session_id = 0;
    std::string access_token;
    common::DateTime access_token_expiry{};
    std::string refresh_token;
    common::DateTime refresh_token_expiry{};
};

class SessionService {
public:
    SessionService(Store& store, const UtcClock& clock, const PasswordHasher& hasher,
                   SessionLifetimes lifetimes, AuthCacheSettings caches = {});

    Outcome<IssuedSession> Create(std::string_view username, std::string_view password);
    // The same, with the session handed to the store's shared writes: `done` is called once,
    // here when the words fail, or on the store's thread once the session has committed (many
    // sign-ins then share one commit). `done` must return quickly.
    void CreateAsync(std::string_view username, std::string_view password,
                     std::function<void(Outcome<IssuedSession>)> done);
    // Access tokens answered from memory and from the store so far (for the metrics).
    struct TokenCacheCounts {
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
    };
    TokenCacheCounts TokenCache() const {
        return {tokenHits_.load(std::memory_order_relaxed), tokenMisses_.load(std::memory_order_relaxed)};
    }
    // The access token may have expired; it must still be this session's current one, and the
    // refresh token must match and be live. Both tokens are replaced. A refresh token presented
    // again after it was rotated out ends the session: one of its two holders is not the owner.
    Outcome<IssuedSession> Refresh(int sessionId, std::string_view accessToken,
                                   std::string_view refreshToken);
    // Ends the session when `accessToken` is its own; otherwise changes nothing. Succeeds alike
    // either way, so the answer tells nobody which session ids are live.
    Outcome<bool> Delete(int sessionId, std::string_view accessToken);
    // A live access token's caller.
    Outcome<Caller> Authenticate(std::string_view accessToken);
    // Deletes the sessions whose refresh token has expired; returns how many.
    common::Result<int> PurgeExpired();

    // Whether a sign-in with these words would skip its password check as things stand: it may
    // then be served where password checks are not (the answer is a hint, Create decides).
    bool RecentlyVerified(std::string_view username, std::string_view password) const;
    // The same key for the same sign-in words, for telling identical sign-ins apart from others;
    // none while verified passwords are not remembered (identical sign-ins gain nothing by waiting).
    std::optional<VerifiedCredentials::Digest> SignInKey(std::string_view username,
                                                         std::string_view password) const;
    // Asks the store to report sessions ended by other processes and drops them from memory.
    // Call once, before serving.
    void FollowChangesElsewhere();

private:
    struct Minted {
        IssuedSession issued;
        NewSession stored;
        Role role = Role::Reader;
    };
    Minted Mint(int accountId, Role role) const;
    // Remembers a session just stored under `id`, so that its first request skips the store;
    // `generation` is the token cache's, taken before the session was handed to the store.
    void RememberNew(const Minted& minted, int id, std::uint64_t generation);
    // A session minted for the account of these words, not yet stored.
    Outcome<Minted> Admit(std::string_view username, std::string_view password);
    bool PasswordMatches(const Account& account, std::string_view password);

    Store& store_;
    const UtcClock& clock_;
    const PasswordHasher& hasher_;
    SessionLifetimes lifetimes_;
    // Shared with the store's watcher thread, which may outlive this service briefly.
    std::shared_ptr<AccessTokenCache> tokens_;
    std::atomic<std::uint64_t> tokenHits_ = 0;  // Authenticate answered from the cache
    std::atomic<std::uint64_t> tokenMisses_ = 0;
    std::shared_ptr<VerifiedCredentials> credentials_;
};

}  // namespace server
