/*
 * Holds the route table and looks requests up in it by walking its rows from the top. FindRoute
 * cuts the query off, skips rows whose part is off and compares the path before the method, so
 * that a known path with a wrong method can be told from an unknown path. Nothing here changes
 * after start, so calls may come in any order.
 */
#include "server/Routes.h"

#include <charconv>

#include "server/ApiHandler.h"

namespace server {

// A row ending in one member sets `now`; a nullptr before the member leaves `now` empty and sets
// `later` instead.
std::span<const Route> ApiHandler::Routes() {
    using L = Lane;
    using A = Access;
    using P = Part;
    using H = ApiHandler;
    // Rows of one path stand together, in the order their Allow value lists them.
    static constexpr Route kRoutes[] = {
        {"GET", "/healthz", L::AtOnce, A::Anyone, P::Core, &H::Health},
        {"POST", "/sessions", L::Password, A::Anyone, P::Core, nullptr, &H::CreateSession},
        {"PATCH", "/sessions/{id}", L::Write, A::SessionToken, P::Core, &H::RefreshSession},
        {"DELETE", "/sessions/{id}", L::Write, A::SessionToken, P::Core, &H::DeleteSession},
        {"GET", "/codes", L::AtOnce, A::Reader, P::Core, &H::ListCodes},
        {"POST", "/codes", L::Write, A::Admin, P::Core, nullptr, &H::AddCode},
        {"PATCH", "/codes/{id}", L::Write, A::Admin, P::Core, nullptr, &H::ChangeCode},
        {"DELETE", "/codes/{id}", L::Write, A::Admin, P::Core, nullptr, &H::RemoveCode},
        {"GET", "/feed.json", L::AtOnce, A::Anyone, P::Feeds, nullptr, &H::Feed},
        {"GET", "/feed.atom", L::AtOnce, A::Anyone, P::Feeds, nullptr, &H::Feed},
        {"POST", "/push/send", L::AtOnce, A::PushKey, P::Push, nullptr, &H::SendPush},
        {"GET", "/events", L::AtOnce, A::Anyone, P::Events, &H::OpenEventStream},
        {"GET", "/", L::AtOnce, A::Anyone, P::Web, &H::WebFile},
    };
    // The array is static, so the span and the row pointers taken from it stay valid after the
    // call.
    return kRoutes;
}

namespace {

constexpr std::string_view kId = "{id}";

bool On(const Route& route, Parts on) {
    return (static_cast<Parts>(route.part) & on) != 0;
}

// Whether `path` is of the shape of `pattern`, setting `id` to its {id}.
bool Matches(std::string_view pattern, std::string_view path, int& id) {
    // Without {id} the whole path must be equal, so "/codes/" is not "/codes".
    if (!pattern.ends_with(kId)) {
        return path == pattern;
    }
    const std::string_view prefix = pattern.substr(0, pattern.size() - kId.size());
    if (!path.starts_with(prefix)) {
        return false;
    }
    const std::string_view digits = path.substr(prefix.size());
    // from_chars must use up all the digits: "12" gives 12, while "12x", an empty id and a number
    // too large for int do not match. A minus sign is accepted, so `id` can be negative.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    return error == std::errc{} && end == digits.data() + digits.size();
}

}  // namespace

std::string_view TargetPath(std::string_view target) {
    return target.substr(0, target.find('?'));
}

RouteLookup FindRoute(std::span<const Route> routes, std::string_view method, std::string_view target,
                      Parts on) {
    const std::string_view path = TargetPath(target);
    // HEAD is answered wherever GET is, as GET; the connection leaves the body out.
    const std::string_view asMethod = method == "HEAD" ? std::string_view("GET") : method;
    RouteLookup found;
    std::string_view pathPattern;
    for (const Route& route : routes) {
        int id = 0;
        if (!On(route, on) || !Matches(route.pattern, path, id)) {
            continue;
        }
        if (route.method == asMethod) {
            found.match.route = &route;
            found.match.id = id;
            return found;
        }
        // The path exists, but not with this method. The search goes on, since a later row may
        // have it: PATCH /codes passes the GET and POST rows and ends with "GET, HEAD, POST" in
        // `allow`.
        pathPattern = route.pattern;
    }
    if (!pathPattern.empty()) {
        found.allow = AllowedMethods(routes, pathPattern, on);
    }
    return found;
}

std::string_view PatternOf(std::span<const Route> routes, std::string_view target) {
    const std::string_view path = TargetPath(target);
    for (const Route& route : routes) {
        int id = 0;
        if (Matches(route.pattern, path, id)) {
            return route.pattern;
        }
    }
    return {};
}

std::string AllowedMethods(std::span<const Route> routes, std::string_view pattern, Parts on) {
    std::string allow;
    for (const Route& route : routes) {
        if (!On(route, on) || route.pattern != pattern) {
            continue;
        }
        // The separator goes before each method but the first.
        allow += allow.empty() ? "" : ", ";
        allow += route.method;
        if (route.method == "GET") {
            allow += ", HEAD";
        }
    }
    return allow;
}

}  // namespace server
