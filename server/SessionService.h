#pragma once
// Sessions of the code service: logins with a password, token refresh with rotation, logout, and
// the check of an access token on every other request. Secrets are compared in constant time and
// stored only as hashes; a wrong user name and a wrong password fail alike and take as long.
// Thread-safe (state lives in the store).
#include <string>
#include <string_view>

#include "server/Clock.h"
#include "server/PasswordHasher.h"
#include "server/Problem.h"
#include "server/Settings.h"
#include "server/Store.h"

namespace server {

// What the client receives: the tokens in clear, once.
struct IssuedSession {
    int session_id = 0;
    std::string access_token;
    kf::DateTime access_token_expiry{};
    std::string refresh_token;
    kf::DateTime refresh_token_expiry{};
};

// Who is asking, once an access token has been accepted.
struct Caller {
    int sessionId = 0;
    int accountId = 0;
    Role role = Role::Reader;
};

class SessionService {
public:
    SessionService(Store& store, const Clock& clock, const PasswordHasher& hasher,
                   SessionLifetimes lifetimes);

    Outcome<IssuedSession> Create(std::string_view username, std::string_view password);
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

private:
    struct Minted {
        IssuedSession issued;
        NewSession stored;
    };
    Minted Mint(int accountId) const;

    Store& store_;
    const Clock& clock_;
    const PasswordHasher& hasher_;
    SessionLifetimes lifetimes_;
};

}  // namespace server
