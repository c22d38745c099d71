#pragma once
// The service's durable state behind one small interface: accounts, sessions and shift codes.
// Every operation is one transaction, committed before it returns success, so a caller that
// acknowledges after a successful return never acknowledges a change that could be lost. No
// exception leaves a store; failures are common::Result errors. Implementations are thread-safe.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/CodeFields.h"
#include "common/DateTime.h"
#include "common/Result.h"
#include "server/Settings.h"

namespace server {

enum class Role { Reader, Admin };

std::string_view RoleName(Role role);
std::optional<Role> ParseRole(std::string_view text);

struct Account {
    int id = 0;
    std::string name;
    Role role = Role::Reader;
    std::string passwordHash;
};

// Tokens are held only as hashes (see Tokens.h). Times are whole seconds.
struct SessionRecord {
    int id = 0;
    int accountId = 0;
    Role role = Role::Reader;
    std::string accessHash;
    common::DateTime accessExpiry{};
    std::string refreshHash;
    common::DateTime refreshExpiry{};
    // The refresh hash the latest rotation replaced (empty before the first): presenting it again
    // shows that a rotated-out token is still in someone's hands.
    std::string previousRefreshHash;
};

struct NewSession {
    int accountId = 0;
    std::string accessHash;
    common::DateTime accessExpiry{};
    std::string refreshHash;
    common::DateTime refreshExpiry{};
};

// A complete code as stored; `expiry` empty for a code that never expires. One member per field of
// common::kCodeFields, of the type its value takes (CodeMembers lists them).
struct CodeFields {
    std::string code;
    std::string reward;
    std::string platform;
    std::string game;
    common::DateTime discovery{};
    std::optional<common::DateTime> expiry;

    bool operator==(const CodeFields&) const = default;
};

struct StoredCode {
    int id = 0;
    CodeFields fields;
};

// The outcome of a write that sets a code text, which no two codes share.
struct CodeWrite {
    std::optional<StoredCode> written;  // the code as stored by this write
    std::optional<StoredCode> holder;   // instead: the other code that already has that text
};

// The members a PATCH changes; `expiry` holds a value (possibly "never", the empty optional) only
// when it is to be changed.
struct CodeChange {
    std::optional<std::string> code;
    std::optional<std::string> reward;
    std::optional<std::string> platform;
    std::optional<std::string> game;
    std::optional<common::DateTime> discovery;
    std::optional<std::optional<common::DateTime>> expiry;

    bool Empty() const;
};

// The members of a CodeFields or a CodeChange in the order of common::kCodeFields: the one list of
// them, from which the rows, the JSON and the checks take theirs.
template <typename Fields>
auto CodeMembers(Fields& f) {
    return std::tie(f.code, f.reward, f.platform, f.game, f.discovery, f.expiry);
}

namespace detail {
template <std::size_t I, typename Visit, typename... Ties>
void VisitCodeMember(Visit& visit, const Ties&... ties) {
    visit(common::kCodeFields[I], std::get<I>(ties)...);
}
template <typename Visit, std::size_t... I, typename... Ties>
void VisitCodeMembers(Visit& visit, std::index_sequence<I...>, const Ties&... ties) {
    (VisitCodeMember<I>(visit, ties...), ...);
}
}  // namespace detail

// Calls visit(field, member...) for each field of common::kCodeFields, in order, with its member of
// each of `fields` (e.g. ForEachCodeMember(visit, stored, change) pairs the two members).
template <typename Visit, typename... Fields>
void ForEachCodeMember(Visit&& visit, Fields&... fields) {
    static_assert(((std::tuple_size_v<decltype(CodeMembers(fields))> == common::kCodeFieldCount) && ...),
                  "one member per field of common::kCodeFields");
    detail::VisitCodeMembers(visit, std::make_index_sequence<common::kCodeFieldCount>{},
                             CodeMembers(fields)...);
}

// One visitor from several lambdas, for visiting members of different types.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;  // clang 14 does not deduce an aggregate's arguments itself

inline bool CodeChange::Empty() const {
    bool any = false;
    ForEachCodeMember([&](const common::CodeField&, const auto& member) { any = any || member.has_value(); },
                      *this);
    return !any;
}

enum class ImportMode { Append, ReplaceAll };

// Sessions that another process ended or rotated: one session, all of one account's (the account
// was removed), those of every account but `liveAccounts` (ascending ids), or, when the store
// cannot tell which, possibly any.
struct SessionsEnded {
    enum class Scope { Session, Account, AccountsOtherThan, Any };
    Scope scope = Scope::Any;
    int id = 0;
    std::vector<int> liveAccounts;
};

class Store {
public:
    virtual ~Store() = default;

    virtual common::Result<int> AddAccount(std::string_view name, Role role,
                                           std::string_view passwordHash) = 0;
    virtual common::Result<std::optional<Account>> FindAccount(std::string_view name) = 0;
    virtual common::Result<std::vector<Account>> ListAccounts() = 0;
    // Also ends the account's sessions. False when there was no such account.
    virtual common::Result<bool> RemoveAccount(std::string_view name) = 0;
    // How many accounts were ever removed (a count that only grows), and the running servers (by
    // instance number) that have not yet said they dropped the tokens they remember of the first
    // `removals` of them; servers that are gone are left out. The account command waits on these.
    virtual common::Result<std::int64_t> AccountRemovals() = 0;
    virtual common::Result<std::vector<std::int64_t>> ServersBehind(std::int64_t removals) = 0;

    // Creates the session and, in the same transaction, drops sessions whose refresh token
    // expired before `now`.
    virtual common::Result<int> CreateSession(const NewSession& session, common::DateTime now) = 0;
    // The same, answered through `done` as the code changes below are, so that many sign-ins
    // share one commit; by default it runs at once on the calling thread.
    virtual void CreateSessionAsync(const NewSession& session, common::DateTime now,
                                    std::function<void(common::Result<int>)> done);
    virtual common::Result<std::optional<SessionRecord>> FindSessionById(int id) = 0;
    virtual common::Result<std::optional<SessionRecord>> FindSessionByAccessHash(
        std::string_view accessHash) = 0;
    // Replaces both tokens only while the stored refresh hash is still `expectedRefreshHash`, so of
    // two refreshes racing with one token at most one wins. False when nothing was replaced.
    virtual common::Result<bool> RotateSession(int id, std::string_view expectedRefreshHash,
                                               const NewSession& replacement) = 0;
    // False when there was no such session.
    virtual common::Result<bool> DeleteSession(int id) = 0;
    // Deletes the sessions whose refresh token expired before `now`; returns how many.
    virtual common::Result<int> PurgeExpiredSessions(common::DateTime now) = 0;

    // Ordered by id.
    virtual common::Result<std::vector<StoredCode>> ListCodes() = 0;
    // Writes nothing when a code with that text exists; the result then holds that code.
    virtual common::Result<CodeWrite> InsertCode(const CodeFields& fields) = 0;
    // Neither member set when there is no code with that id.
    virtual common::Result<CodeWrite> UpdateCode(int id, const CodeChange& change) = 0;
    virtual common::Result<bool> DeleteCode(int id) = 0;
    // The same three changes, answered through `done` instead of by returning, so that no
    // caller's thread waits for the disk: a store that gathers writes into shared transactions
    // (SQLite) calls `done` on its writer thread once the change has committed, or failed. By
    // default they run at once on the calling thread. `done` must return quickly and must not
    // write to the store itself.
    template <typename T>
    using Then = std::function<void(common::Result<T>)>;
    virtual void InsertCodeAsync(const CodeFields& fields, Then<CodeWrite> done);
    virtual void UpdateCodeAsync(int id, const CodeChange& change, Then<CodeWrite> done);
    virtual void DeleteCodeAsync(int id, Then<bool> done);
    // Waits until every change queued so far has been answered (before its callers go away).
    virtual void FinishWrites() {}
    // Whether a code change made now would most likely commit at once on the calling thread,
    // without waiting for a lock and quickly, so that a thread that must not be held long may
    // make it itself instead of handing it on. A hint (another change may come first, and then
    // this one is handed on without waiting); false by default.
    virtual bool ChangesCommitAtOnce() const { return false; }
    // All of `codes` or none of them; returns how many were added. Fails, naming the text, when a
    // code text appears twice in `codes` or (appending) is already stored.
    virtual common::Result<int> ImportCodes(const std::vector<CodeFields>& codes, ImportMode mode) = 0;

    // Calls `onChange` (on a thread of the store's own) soon after another process may have changed
    // the codes, including after a lost link to the database is restored; it may also report
    // changes this process made. Call once, before serving; the callback must outlive the store.
    virtual void WatchCodeChanges(std::function<void()> onChange) = 0;
    // Calls `onEnded` (on a thread of the store's own) soon after sessions were ended or rotated
    // by a connection other than the caller's own, so copies held in memory can be dropped; it may
    // also report changes this process made. Call once, before WatchCodeChanges and serving; the
    // callback must outlive the store. A store that cannot watch never calls it.
    virtual void WatchSessionEnds(std::function<void(const SessionsEnded&)> /*onEnded*/) {}

    // What the operator should hear about the opened database (empty when nothing), e.g. copies of
    // a code text left by an older version, which keep the text from being enforced unique.
    virtual std::string OpenNotice() const { return {}; }
    // Where a store that can lose its database server logs each outage (its start, and its end
    // with the number of failed operations). Call once, before serving.
    virtual void ReportOutagesTo(std::function<void(const std::string&)> /*log*/) {}
    // The code writes' queue (for the metrics; any thread): waiting now, batches run and the
    // writes they held. Zero for a store that does not batch.
    struct WriteQueueStats {
        std::size_t waiting = 0;
        std::uint64_t batches = 0;
        std::uint64_t batchedWrites = 0;
    };
    virtual WriteQueueStats WriteQueue() const { return {}; }

    // Whether the database answers at all (for health checks): a cheap read by default.
    virtual common::Status Ping();
};

// Opens "sqlite:PATH" or "postgresql://..." (also "postgres://..."), creating or migrating the
// schema. `connections` bounds the store's pool of database connections; `timeouts` apply to a
// database server (PostgreSQL), and `timeouts.writeWait` to a change waiting for SQLite's lock.
common::Result<std::unique_ptr<Store>> OpenStore(std::string_view url, int connections,
                                                 DatabaseTimeouts timeouts = {});

// A failure because the database could not be reached (as opposed to one statement failing). The
// store logs such outages itself, once each, so callers need not log every failed request.
common::Error StoreUnreachable(std::string message);
bool IsStoreUnreachable(std::string_view message);

// Seconds since 1970 as stored, and back.
std::int64_t ToUnixSeconds(common::DateTime time);
common::DateTime FromUnixSeconds(std::int64_t seconds);

}  // namespace server
