#pragma once
// The service's routes as data: one row per method and path, saying on which lane a request runs,
// who may call it and which member of the handler answers it (the rows are ApiHandler::Routes()).
// 404, 405 with its Allow value, HEAD, the lane a request is dispatched to and the role checked
// before a handler runs all read these rows, and the API document is checked against them.
// Constant data and pure functions: any thread.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "server/HttpExchange.h"

namespace server {

class ApiHandler;
struct RouteMatch;

// Where a request is handled: reads (served from the cache and read connections, never waiting
// for a writer) at once on the I/O thread; sign-ins, which spend a password check, on the password
// pool; anything that changes the database on the write pool.
enum class Lane { AtOnce, Password, Write };

// Who may call a route. Reader and Admin are checked from the access token before the handler runs;
// the session and push routes check their own tokens and key.
enum class Access {
    Anyone,        // no token
    SessionToken,  // a session's own tokens, checked by the session service
    Reader,        // a live access token of any account
    Admin,         // a live access token of an administrator
    PushKey,       // the push server key, checked by the push route
};

// What must be switched on for a route to exist: the path of a part that is off is unknown (404).
enum class Part : unsigned { Core = 1, Feeds = 2, Push = 4, Events = 8, Web = 16 };
using Parts = unsigned;  // a set of Part bits
inline constexpr Parts kAllParts = 31;

// How the caller takes its reply: handed over later (the connection), or waited for (Handle).
enum class Answering { Later, Waiting };

// A handler answers at once by returning its reply, or later by taking `reply` over and calling it
// exactly once, possibly on another thread.
using AnswerNow = ApiReply (ApiHandler::*)(const ApiRequest& request, const RouteMatch& match);
using AnswerLater = void (ApiHandler::*)(const ApiRequest& request, const RouteMatch& match,
                                         std::function<void(ApiReply)>& reply);

struct Route {
    std::string_view method;   // as sent; a GET row answers HEAD too, as GET
    std::string_view pattern;  // "/codes/{id}": "{id}", at the end only, stands for a decimal int
    Lane lane;
    Access access;
    Part part;
    AnswerNow now = nullptr;  // exactly one of the two is set
    AnswerLater later = nullptr;
};

// A request's row and what its path carried.
struct RouteMatch {
    const Route* route = nullptr;
    int id = 0;  // the path's {id}
    Answering answering = Answering::Later;
};

// What the rows say of a request: its row, or else the methods its path has (empty: no such path).
struct RouteLookup {
    RouteMatch match;
    std::string allow;  // as the Allow header lists them: "GET, HEAD, POST"
};

// A request target's path: all before the query. The one place the query is cut off.
std::string_view TargetPath(std::string_view target);

// The row of `routes` (among those of a part in `on`) that `method` and `target` name.
RouteLookup FindRoute(std::span<const Route> routes, std::string_view method, std::string_view target,
                      Parts on);

// The pattern of the first row whose path has the shape of `target`'s, whatever its method or part;
// empty when there is none.
std::string_view PatternOf(std::span<const Route> routes, std::string_view target);

// The methods of the rows of `pattern` (among those of a part in `on`) as an Allow value, HEAD
// after GET; empty when there are none.
std::string AllowedMethods(std::span<const Route> routes, std::string_view pattern, Parts on);

}  // namespace server
