/*
 * Holds what does not depend on which database is behind a store: text forms of roles,
 * whole-second times, the marking of outage errors and the default method bodies. OpenStore picks
 * the backend from the URL's prefix and hands it back as a plain Store. The default asynchronous
 * writes call their blocking counterpart and pass its result to `done` before they return.
 */
#include "server/Store.h"

#include <chrono>

#include "server/PostgresStore.h"
#include "server/SqliteStore.h"

namespace server {

std::string_view RoleName(Role role) {
    return role == Role::Admin ? "admin" : "reader";
}

std::optional<Role> ParseRole(std::string_view text) {
    if (text == "reader") {
        return Role::Reader;
    }
    if (text == "admin") {
        return Role::Admin;
    }
    return std::nullopt;
}

// Floor rounds towards the past, also before 1970: -1.5 s becomes -2, where a cast would give -1.
std::int64_t ToUnixSeconds(common::DateTime time) {
    return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

common::DateTime FromUnixSeconds(std::int64_t seconds) {
    return common::DateTime{std::chrono::seconds{seconds}};
}

namespace {
// Both functions below share this text, because the message alone marks an outage; putting words
// in front of it would hide the mark.
constexpr std::string_view kUnreachablePrefix = "database unreachable: ";
}  // namespace

common::Error StoreUnreachable(std::string message) {
    return common::Error{std::string(kUnreachablePrefix) + message};
}

bool IsStoreUnreachable(std::string_view message) {
    return message.starts_with(kUnreachablePrefix);
}

void Store::CreateSessionAsync(const NewSession& session, common::DateTime now,
                               std::function<void(common::Result<int>)> done) {
    done(CreateSession(session, now));
}

void Store::InsertCodeAsync(const CodeFields& fields, Then<CodeWrite> done) {
    done(InsertCode(fields));
}

void Store::UpdateCodeAsync(int id, const CodeChange& change, Then<CodeWrite> done) {
    done(UpdateCode(id, change));
}

void Store::DeleteCodeAsync(int id, Then<bool> done) {
    done(DeleteCode(id));
}

common::Status Store::Ping() {
    // A missing session is an empty optional, not an error, so only a failed read fails the ping.
    RETURN_IF_ERROR(FindSessionById(0));
    return {};
}

common::Result<std::unique_ptr<Store>> OpenStore(std::string_view url, int connections,
                                                 DatabaseTimeouts timeouts) {
    if (url.starts_with("sqlite:")) {
        // Skips the 7 characters of "sqlite:", so "sqlite:data/a.db" opens "data/a.db".
        ASSIGN_OR_RETURN(auto store,
                         SqliteStore::Open(std::string(url.substr(7)), connections, timeouts.writeWait));
        return std::unique_ptr<Store>(std::move(store));
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        ASSIGN_OR_RETURN(auto store, PostgresStore::Open(std::string(url), connections, timeouts));
        return std::unique_ptr<Store>(std::move(store));
    }
    return common::Error{"database must be sqlite:PATH or postgresql://..."};
}

}  // namespace server
