/*
 * Turns a Problem into the status and text that a client sees, through one switch over the
 * enumerators. Describe keeps no state and its messages are string literals, so a returned
 * ProblemInfo stays valid for the life of the program and may be read from any thread. It is given
 * the enumerator alone, so a Failure's detail cannot reach the reply from here.
 */
#include "server/Problem.h"

namespace server {

ProblemInfo Describe(Problem problem) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a Problem added without a row here.
    switch (problem) {
        case Problem::MalformedJson:
            return {400, "The request body is not valid JSON of the expected shape"};
        case Problem::InvalidField:
            return {400, "Invalid field"};
        case Problem::NoChanges:
            return {400, "The request body names no field to change"};
        // Several problems share 401, so a client can tell a wrong password from an expired or
        // reused token only by the text, not by the status.
        case Problem::BadCredentials:
            return {401, "Username or password is incorrect"};
        case Problem::MissingToken:
            return {401, "Access token is missing from the Authorization header"};
        case Problem::InvalidToken:
            return {401, "Access token is not valid"};
        case Problem::ExpiredToken:
            return {401, "Access token has expired"};
        case Problem::SessionMismatch:
            return {401, "The tokens do not belong to this session"};
        case Problem::RefreshExpired:
            return {401, "Refresh token has expired, create a new session"};
        case Problem::RefreshReused:
            return {401, "Refresh token was already used, the session has ended; create a new session"};
        case Problem::NotAdmin:
            return {403, "This account is not allowed to change codes"};
        case Problem::NoSuchRoute:
            return {404, "Not found"};
        case Problem::NoSuchCode:
            return {404, "No shift code with that id"};
        case Problem::CodeTextTaken:
            return {409, "Another shift code has this code text"};
        case Problem::MethodNotAllowed:
            return {405, "Method not allowed on this resource"};
        case Problem::HeadersTooLarge:
            return {431, "Request headers are too large"};
        case Problem::BodyTooLarge:
            return {413, "Request body is too large"};
        case Problem::BadRequest:
            return {400, "Malformed HTTP request"};
        case Problem::TooManyFailures:
            return {429, "Too many failed sign-ins, try again later"};
        case Problem::TooManySessions:
            return {429, "Too many new sessions, try again later"};
        case Problem::Busy:
            return {503, "The server is busy, try again shortly"};
        case Problem::WrongPushKey:
            return {401, "The push server key is missing or wrong"};
        case Problem::PushTooLarge:
            return {413, "The push is too large for the broker"};
        case Problem::BrokerUnavailable:
            return {503, "The push broker is unavailable, try again later"};
        case Problem::StoreFailure:
            return {503, "The code store is unavailable, try again later"};
        case Problem::Internal:
            return {500, "Internal server error"};
    }
    // Reached only by a value that matches no case; it gets the same answer as Internal, so the
    // function returns on every path.
    return {500, "Internal server error"};
}

}  // namespace server
