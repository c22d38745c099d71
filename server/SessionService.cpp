/*
 * Turns passwords and tokens into sessions, with the store as the record and two in-memory caches
 * in front of it. A sign-in goes through Admit, which checks the password and mints tokens, then
 * to the store, then to RememberNew; Authenticate asks tokens_ first and reads the store on a
 * miss. The caches stay true by order: the token cache's generation is read before the store is
 * asked, and a session is forgotten after the store was told to change it, whether or not that
 * succeeded.
 */
#include "server/SessionService.h"

#include <algorithm>
#include <chrono>

#include "server/Tokens.h"

namespace server {
namespace {

Failure StoreFailed(const std::string& what) {
    return Failure{Problem::StoreFailure, what};
}

}  // namespace

// The store, clock and hasher are kept by reference and must outlive the service.
SessionService::SessionService(Store& store, const UtcClock& clock, const PasswordHasher& hasher,
                               SessionLifetimes lifetimes, AuthCacheSettings caches)
    : store_(store),
      clock_(clock),
      hasher_(hasher),
      lifetimes_(lifetimes),
      tokens_(std::make_shared<AccessTokenCache>(caches.tokens)),
      credentials_(std::make_shared<VerifiedCredentials>(caches.credentials)) {}

void SessionService::FollowChangesElsewhere() {
    store_.WatchSessionEnds([tokens = tokens_, credentials = credentials_](const SessionsEnded& ended) {
        switch (ended.scope) {
            // Ending one session says nothing about the password, so the verified credentials
            // stay; the wider scopes below clear both caches.
            case SessionsEnded::Scope::Session:
                tokens->ForgetSession(ended.id);
                return;
            case SessionsEnded::Scope::Account:
                tokens->ForgetAccount(ended.id);
                credentials->ForgetAccount(ended.id);
                return;
            case SessionsEnded::Scope::AccountsOtherThan:
                tokens->ForgetAccountsOtherThan(ended.liveAccounts);
                credentials->ForgetAccountsOtherThan(ended.liveAccounts);
                return;
            case SessionsEnded::Scope::Any:
                tokens->ForgetAll();
                credentials->ForgetAll();
                return;
        }
    });
}

bool SessionService::RecentlyVerified(std::string_view username, std::string_view password) const {
    return credentials_->MayContain(username, password, clock_.Now());
}

std::optional<VerifiedCredentials::Digest> SessionService::SignInKey(std::string_view username,
                                                                     std::string_view password) const {
    if (!credentials_->Enabled()) {
        return std::nullopt;
    }
    return credentials_->NameDigest(username, password);
}

bool SessionService::PasswordMatches(const Account& account, std::string_view password) {
    // A hit skips only the Argon2id check: the stored hash was read just now and is part of what
    // was remembered, so a password changed or an account removed since cannot hit.
    if (credentials_->Contains(account, password, clock_.Now())) {
        return true;
    }
    if (!hasher_.Verify(account.passwordHash, password)) {
        return false;
    }
    // Only a success is remembered, so each wrong password pays for a full Verify. The clock is
    // read afresh because the check above is slow.
    credentials_->Remember(account, password, clock_.Now());
    return true;
}

// Touches neither store nor cache: the clear tokens go into `issued`, their hashes into `stored`,
// with the same expiries in both. Minted at 12:00:00.7 with the default lifetimes, a session
// counts from 12:00:00 and its access token ends at 12:20:00.
SessionService::Minted SessionService::Mint(int accountId, Role role) const {
    // Whole seconds: the expiry the client is told is exactly the one that is enforced.
    const auto now = std::chrono::floor<std::chrono::seconds>(clock_.Now());
    Minted minted;
    minted.issued.access_token = NewToken();
    minted.issued.refresh_token = NewToken();
    minted.issued.access_token_expiry = now + lifetimes_.access;
    minted.issued.refresh_token_expiry = now + lifetimes_.refresh;
    minted.stored =
        NewSession{accountId, HashToken(minted.issued.access_token), minted.issued.access_token_expiry,
                   HashToken(minted.issued.refresh_token), minted.issued.refresh_token_expiry};
    minted.role = role;
    return minted;
}

// The entry ends at the earlier of the two expiries, since a purge may delete the session from its
// refresh expiry on. With an access lifetime of 20 minutes and a refresh lifetime of 10, that is
// after 10.
void SessionService::RememberNew(const Minted& minted, int id, std::uint64_t generation) {
    const Caller caller{id, minted.stored.accountId, minted.role};
    tokens_->Remember(minted.stored.accessHash, caller,
                      std::min(minted.issued.access_token_expiry, minted.issued.refresh_token_expiry),
                      clock_.Now(), generation);
}

Outcome<SessionService::Minted> SessionService::Admit(std::string_view username, std::string_view password) {
    auto account = store_.FindAccount(username);
    if (!account.ok()) {
        return StoreFailed(account.error());
    }
    if (!account.value()) {
        // Spends the time of a real check on an unknown name; the result is ignored, and the
        // answer is the same BadCredentials as for a wrong password.
        hasher_.VerifyAgainstDummy(password);
        return Problem::BadCredentials;
    }
    if (!PasswordMatches(*account.value(), password)) {
        return Problem::BadCredentials;
    }
    return Mint(account.value()->id, account.value()->role);
}

Outcome<IssuedSession> SessionService::Create(std::string_view username, std::string_view password) {
    auto minted = Admit(username, password);
    if (!minted.ok()) {
        return minted.failure();
    }
    const auto generation = tokens_->Generation();
    auto id = store_.CreateSession(minted.value().stored, clock_.Now());
    if (!id.ok()) {
        return StoreFailed(id.error());
    }
    RememberNew(minted.value(), id.value(), generation);
    IssuedSession issued = std::move(minted.value().issued);
    issued.session_id = id.value();
    return issued;
}

// The two views are read only in Admit, before this returns, so they need not outlive the call.
// The callback does hold `this`, so the service must outlive the writes it has handed over.
void SessionService::CreateAsync(std::string_view username, std::string_view password,
                                 std::function<void(Outcome<IssuedSession>)> done) {
    auto minted = Admit(username, password);
    if (!minted.ok()) {
        return done(minted.failure());
    }
    // A new session's first request would otherwise read it back from the store on an I/O
    // thread: in a storm of sign-ins that is one read per client. A drop between here and the
    // commit (the account removed, say) keeps it out, as for any read.
    const auto generation = tokens_->Generation();
    // Copied out first: the lambda below moves `minted` away, and the order in which call
    // arguments are evaluated is unspecified.
    const NewSession stored = minted.value().stored;
    store_.CreateSessionAsync(stored, clock_.Now(),
                              [this, session = std::move(minted).value(), generation,
                               done = std::move(done)](common::Result<int> id) mutable {
                                  if (!id.ok()) {
                                      return done(StoreFailed(id.error()));
                                  }
                                  RememberNew(session, id.value(), generation);
                                  session.issued.session_id = id.value();
                                  done(std::move(session.issued));
                              });
}

Outcome<IssuedSession> SessionService::Refresh(int sessionId, std::string_view accessToken,
                                               std::string_view refreshToken) {
    auto session = store_.FindSessionById(sessionId);
    if (!session.ok()) {
        return StoreFailed(session.error());
    }
    const auto& record = session.value();
    // Hash both before comparing either, so the time taken does not tell which one was wrong.
    const std::string accessHash = HashToken(accessToken);
    const std::string refreshHash = HashToken(refreshToken);
    if (!record) {
        return Problem::SessionMismatch;
    }
    const bool accessMatches = SecretsEqual(accessHash, record->accessHash);
    const bool refreshMatches = SecretsEqual(refreshHash, record->refreshHash);
    const bool refreshReused =
        !record->previousRefreshHash.empty() && SecretsEqual(refreshHash, record->previousRefreshHash);
    // A rotated-out refresh token ends the session whatever access token came with it. Say R1 was
    // replaced by R2: R1 now matches only the previous hash and lands here, while R2 goes on.
    if (refreshReused && !refreshMatches) {
        auto ended = store_.DeleteSession(sessionId);
        tokens_->ForgetSession(sessionId);  // whatever the store said: it may have ended it anyway
        if (!ended.ok()) {
            return StoreFailed(ended.error());
        }
        return Problem::RefreshReused;
    }
    if (!accessMatches || !refreshMatches) {
        return Problem::SessionMismatch;
    }
    // Checked after the match, so a caller without the right tokens learns SessionMismatch and not
    // that the session has expired. The expiry instant itself counts as expired.
    if (clock_.Now() >= record->refreshExpiry) {
        return Problem::RefreshExpired;
    }
    Minted minted = Mint(record->accountId, record->role);
    // Naming the refresh hash read above lets the store refuse if it is no longer current: of two
    // refreshes that both got this far, one is told false and its minted tokens are dropped.
    auto rotated = store_.RotateSession(sessionId, record->refreshHash, minted.stored);
    // Comes after the write, because a concurrent Authenticate could otherwise read the old row
    // and remember the old token again. The new token is not cached here; its first use reads the
    // store.
    tokens_->ForgetSession(sessionId);
    if (!rotated.ok()) {
        return StoreFailed(rotated.error());
    }
    if (!rotated.value()) {
        return Problem::SessionMismatch;  // another refresh with the same token won the race, or a logout did
    }
    minted.issued.session_id = sessionId;
    return std::move(minted.issued);
}

Outcome<bool> SessionService::Delete(int sessionId, std::string_view accessToken) {
    auto session = store_.FindSessionById(sessionId);
    if (!session.ok()) {
        return StoreFailed(session.error());
    }
    // Hashed whether or not there is a session, so the time taken does not tell either.
    const std::string accessHash = HashToken(accessToken);
    if (!session.value() || !SecretsEqual(accessHash, session.value()->accessHash)) {
        return false;
    }
    auto deleted = store_.DeleteSession(sessionId);
    tokens_->ForgetSession(sessionId);
    if (!deleted.ok()) {
        return StoreFailed(deleted.error());
    }
    return deleted.value();
}

Outcome<Caller> SessionService::Authenticate(std::string_view accessToken) {
    if (accessToken.empty()) {
        return Problem::MissingToken;
    }
    const std::string hash = HashToken(accessToken);
    const auto now = clock_.Now();
    if (auto known = tokens_->Find(hash, now)) {
        tokenHits_.fetch_add(1, std::memory_order_relaxed);
        return *known;
    }
    // Counted before the store answers, so unknown and expired tokens are misses too. Relaxed
    // order is enough for tallies that guard no other data.
    tokenMisses_.fetch_add(1, std::memory_order_relaxed);
    // If a logout lands between this read and Remember, the session has already been forgotten;
    // the older generation keeps the token from being put back.
    const auto generation = tokens_->Generation();
    auto session = store_.FindSessionByAccessHash(hash);
    if (!session.ok()) {
        return StoreFailed(session.error());
    }
    const auto& record = session.value();
    if (!record || !SecretsEqual(hash, record->accessHash)) {
        return Problem::InvalidToken;
    }
    if (now >= record->accessExpiry) {
        return Problem::ExpiredToken;
    }
    const Caller caller{record->id, record->accountId, record->role};
    // Not past the refresh expiry either: from then on a purge may delete the session unannounced.
    tokens_->Remember(hash, caller, std::min(record->accessExpiry, record->refreshExpiry), now, generation);
    return caller;
}

// One `now` serves both steps. The cache is swept even when the purge fails, and need not be told
// which sessions went, since no entry is kept past its session's refresh expiry.
common::Result<int> SessionService::PurgeExpired() {
    const auto now = clock_.Now();
    auto purged = store_.PurgeExpiredSessions(now);
    tokens_->ForgetExpired(now);
    return purged;
}

}  // namespace server
