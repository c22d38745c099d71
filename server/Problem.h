#pragma once
// Every way a request can fail, and the one table that maps each to its HTTP status and its text.
// Handlers name a Problem (plus, for field errors, which field and why); nothing else in the server
// picks a status code or an error message. Pure data; any thread.
#include <string>

#include "common/Result.h"

namespace server {

enum class Problem {
    MalformedJson,     // body is not JSON, or not the expected shape
    InvalidField,      // a member is missing or breaks its rule; the detail names it
    NoChanges,         // a PATCH body that names no field
    BadCredentials,    // wrong user name or password: one text for both
    MissingToken,      // no "Authorization" header
    InvalidToken,      // unknown, forged or rotated-out access token
    ExpiredToken,      // a known access token past its expiry
    SessionMismatch,   // the token or refresh token does not belong to that session
    RefreshExpired,    // the session's refresh token is past its expiry
    RefreshReused,     // a refresh token that was already rotated out: the session has been ended
    NotAdmin,          // a reader's session asked for an admin operation
    NoSuchRoute,       // no resource at that path
    NoSuchCode,        // a code id that does not exist
    CodeTextTaken,     // another code has that code text; the reply names it
    MethodNotAllowed,  // the path exists but not with that method
    HeadersTooLarge,
    BodyTooLarge,
    BadRequest,         // not a parsable HTTP request
    TooManyFailures,    // the pair's failed sign-ins used up their window; detail: seconds to wait
    TooManySessions,    // the pair's new sessions used up their window; detail: seconds to wait
    Busy,               // the queue for this kind of work is full, or the database stayed locked
    WrongPushKey,       // POST /push/send without the push server key
    BrokerUnavailable,  // the push broker is unreachable or did not acknowledge in time
    PushTooLarge,       // the push's packet is over the broker's limit; detail: the limit in bytes
    StoreFailure,       // the database failed; the detail is logged, never sent
    Internal,           // a fault of our own; logged, never sent
};

struct ProblemInfo {
    int status = 500;
    const char* message = "";
};

// The status and the text a client sees for `problem`.
ProblemInfo Describe(Problem problem);

struct Failure {
    Problem problem = Problem::Internal;
    // For InvalidField: the text sent after the standard message's colon (names the field).
    // For StoreFailure/Internal: the cause, for the error log only.
    std::string detail;
};

// A value or a Failure: what the request-handling layers return to each other. The common Result
// with the server's failure type; a bare Problem converts too.
template <typename T>
class [[nodiscard]] Outcome : public common::Result<T, Failure> {
public:
    using common::Result<T, Failure>::Result;
    Outcome(Problem problem) : common::Result<T, Failure>(Failure{problem, {}}) {}  // NOLINT
};

}  // namespace server
