// Remembered access tokens never outlive what ends them: for each way a token ends, the old token
// is refused by the instance that ended it and by a second instance on the same database. The
// instances run in this process on a real database (a SQLite file, a throw-away PostgreSQL) so a
// fake clock can walk tokens to their expiry; the last tests run real servers over HTTP.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "Backend.h"
#include "FakeClock.h"
#include "server/ApiHandler.h"
#include "server/PasswordHasher.h"
#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/PostgresCluster.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using kftest::Backend;
using nlohmann::json;

// Long enough that only what a row does can end a remembered token.
constexpr server::AuthCacheSettings kLongMemory{std::chrono::hours(1), std::chrono::hours(1)};
constexpr std::chrono::seconds kAccessLifetime{10 * 60};
// Another instance (or the account command) is heard from asynchronously; it must not take long.
constexpr auto kNoticeBound = 2s;

// One server's request handling on its own connections to the shared database.
struct Instance {
    Instance(const std::string& url, const server::UtcClock& clock, const server::PasswordHasher& hasher) {
        auto opened = server::OpenStore(url, 4);
        EXPECT_TRUE(opened.ok()) << opened.error();
        store = std::move(opened).value();
        sessions = std::make_unique<server::SessionService>(
            *store, clock, hasher, server::SessionLifetimes{kAccessLifetime, std::chrono::hours(24)},
            kLongMemory);
        sessions->FollowChangesElsewhere();
        codes = std::make_unique<server::EncodedCodeList>(*store);
        EXPECT_TRUE(codes->Reload().ok());
        handler = std::make_unique<server::ApiHandler>(*store, clock, *sessions, *codes, nullptr);
    }
    server::ApiReply Send(std::string method, std::string target, std::string body = {},
                          std::string auth = {}) {
        server::ApiRequest request{
            std::move(method), std::move(target), std::move(auth), {}, std::move(body)};
        request.clientAddress = "127.0.0.1";
        return handler->Handle(request);
    }
    int ListStatus(const std::string& token) { return Send("GET", "/codes", {}, token).status; }

    std::unique_ptr<server::Store> store;
    std::unique_ptr<server::SessionService> sessions;
    std::unique_ptr<server::EncodedCodeList> codes;
    std::unique_ptr<server::ApiHandler> handler;
};

struct Tokens {
    int id = 0;
    std::string access;
    std::string refresh;
};

Tokens TokensOf(const server::ApiReply& reply) {
    const auto data = json::parse(reply.Body(), nullptr, false)["data"];
    return Tokens{data.value("session_id", 0), data.value("access_token", ""),
                  data.value("refresh_token", "")};
}

// Polls until `token` is refused (401); false when it is still accepted after `bound`.
bool RefusedWithin(Instance& instance, const std::string& token, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (instance.ListStatus(token) != 401) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

enum class Ending { Logout, Refresh, RefreshReuse, AccountRemoval, Expiry };

struct Row {
    Ending ending;
    const char* name;
    // Whether the ending instance itself refuses at once (account removal is the account
    // command's, heard like any other process's), and whether a second instance hears of it on
    // this back end (one SQLite file serves one instance; only the account command writes beside it).
    bool atOnceHere;
    bool sqliteSecondHears;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

const Row kRows[] = {
    {Ending::Logout, "Logout", true, false},
    {Ending::Refresh, "Refresh", true, false},
    {Ending::RefreshReuse, "RefreshReuse", true, false},
    {Ending::AccountRemoval, "AccountRemoval", false, true},
    {Ending::Expiry, "Expiry", true, true},
};

class SessionCacheReliabilityTest : public ::testing::TestWithParam<std::tuple<Backend, Row>> {
protected:
    void SetUp() override {
        if (Backend() == Backend::Postgres) {
            auto created = kftest::PostgresOrSkip();
            if (!created) {
                return;
            }
            url_ = created.value();
        } else {
            url_ = "sqlite:" + (folder_.Path() / "shared.db").string();
        }
        here_ = std::make_unique<Instance>(url_, clock_, hasher_);
        ASSERT_TRUE(
            here_->store->AddAccount("reader", server::Role::Reader, hasher_.Hash("reader-pw").value()).ok());
        second_ = std::make_unique<Instance>(url_, clock_, hasher_);
    }
    kftest::Backend Backend() const { return std::get<0>(GetParam()); }

    kftest::TempFolder folder_{"keyfinch-token-cache"};
    kftest::FakeClock clock_;
    server::PasswordHasher hasher_{server::PasswordCost::Minimum};
    std::string url_;
    std::unique_ptr<Instance> here_;
    std::unique_ptr<Instance> second_;
};

TEST_P(SessionCacheReliabilityTest, TheOldTokenIsRefusedHereAndOnASecondInstance) {
    const Row& row = std::get<1>(GetParam());
    const auto created = here_->Send("POST", "/sessions", R"({"username":"reader","password":"reader-pw"})");
    ASSERT_EQ(created.status, 201) << created.Body();
    const Tokens first = TokensOf(created);
    // Both instances have now accepted (and remembered) the token.
    ASSERT_EQ(here_->ListStatus(first.access), 200);
    ASSERT_EQ(second_->ListStatus(first.access), 200);

    std::vector<std::string> ended{first.access};
    std::string successor;  // a token the ending hands out, which must work everywhere
    const std::string session = "/sessions/" + std::to_string(first.id);
    switch (row.ending) {
        case Ending::Logout:
            ASSERT_EQ(here_->Send("DELETE", session, {}, first.access).status, 200);
            break;
        case Ending::Refresh: {
            const auto refreshed =
                here_->Send("PATCH", session, json{{"refresh_token", first.refresh}}.dump(), first.access);
            ASSERT_EQ(refreshed.status, 200) << refreshed.Body();
            successor = TokensOf(refreshed).access;
            break;
        }
        case Ending::RefreshReuse: {
            const auto refreshed =
                here_->Send("PATCH", session, json{{"refresh_token", first.refresh}}.dump(), first.access);
            ASSERT_EQ(refreshed.status, 200) << refreshed.Body();
            const Tokens second = TokensOf(refreshed);
            ASSERT_EQ(here_->ListStatus(second.access), 200);
            ASSERT_EQ(second_->ListStatus(second.access), 200);
            // The rotated-out refresh token turns up again: the whole session ends.
            const auto reused =
                here_->Send("PATCH", session, json{{"refresh_token", first.refresh}}.dump(), second.access);
            ASSERT_EQ(reused.status, 401) << reused.Body();
            ended.push_back(second.access);
            break;
        }
        case Ending::AccountRemoval: {
            // As the account command does it: its own connection, beside the servers.
            auto command = server::OpenStore(url_, 1);
            ASSERT_TRUE(command.ok()) << command.error();
            ASSERT_TRUE(command.value()->RemoveAccount("reader").value());
            break;
        }
        case Ending::Expiry:
            clock_.Advance(kAccessLifetime);
            break;
    }

    for (const auto& token : ended) {
        if (row.atOnceHere) {
            EXPECT_EQ(here_->ListStatus(token), 401) << "on the ending instance, at once";
        } else {
            EXPECT_TRUE(RefusedWithin(*here_, token, kNoticeBound)) << "on the first instance";
        }
        if (Backend() == Backend::Postgres || row.sqliteSecondHears) {
            EXPECT_TRUE(RefusedWithin(*second_, token, kNoticeBound)) << "on the second instance";
        }
    }
    if (!successor.empty()) {
        EXPECT_EQ(here_->ListStatus(successor), 200);
        EXPECT_EQ(second_->ListStatus(successor), 200);
    }
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<Backend, Row>>& info) {
    return std::string(std::get<0>(info.param) == Backend::Sqlite ? "Sqlite" : "Postgres") +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionCacheReliabilityTest,
                         ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),
                                            ::testing::ValuesIn(kRows)),
                         RowName);

// The same through real server processes: what the wiring of `serve` hears from outside.
std::string LoginOver(kftest::HttpTestClient& client, int* sessionId = nullptr) {
    auto reply = client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
    EXPECT_TRUE(reply.ok() && reply.value().status == 201)
        << (reply.ok() ? reply.value().body : reply.error());
    if (!reply.ok()) {
        return {};
    }
    if (sessionId != nullptr) {
        *sessionId = reply.value().Json()["data"].value("session_id", 0);
    }
    return reply.value().Json()["data"].value("access_token", "");
}

bool RefusedWithin(kftest::HttpTestClient& client, const std::string& token,
                   std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        auto reply = client.SendAuthorized("GET", "/codes", token);
        if (reply.ok() && reply.value().status == 401) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

kftest::ServerOptions LongMemoryServer() {
    kftest::ServerOptions options;
    options.extraServeArgs = {"--token-cache-seconds", "3600"};
    return options;
}

TEST(SessionCacheAcrossProcessesTest, ALogoutThroughOneServerEndsTheTokenOnTheOther) {
    auto url = kftest::PostgresOrSkip();
    if (!url) {
        return;
    }
    auto first = LongMemoryServer();
    first.database = url.value();
    kftest::ServerProcess a(first);
    ASSERT_TRUE(a.Start().ok()) << a.Log();
    auto second = first;
    second.accounts.clear();
    second.codesFile.clear();
    kftest::ServerProcess b(second);
    ASSERT_TRUE(b.Start().ok()) << b.Log();

    kftest::HttpTestClient toA("127.0.0.1", a.Port()), toB("127.0.0.1", b.Port());
    int id = 0;
    const std::string token = LoginOver(toA, &id);
    ASSERT_EQ(toB.SendAuthorized("GET", "/codes", token).value().status, 200);
    ASSERT_EQ(toA.SendAuthorized("DELETE", "/sessions/" + std::to_string(id), token).value().status, 200);
    EXPECT_EQ(toA.SendAuthorized("GET", "/codes", token).value().status, 401);
    EXPECT_TRUE(RefusedWithin(toB, token, kNoticeBound));
}

TEST(SessionCacheAcrossProcessesTest, TheAccountCommandBesideASqliteServerEndsItsTokens) {
    kftest::ServerProcess server(LongMemoryServer());
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    const std::string token = LoginOver(client);
    ASSERT_EQ(client.SendAuthorized("GET", "/codes", token).value().status, 200);
    auto removed = server.RunCommand({"account", "remove", "reader"});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_TRUE(RefusedWithin(client, token, kNoticeBound)) << server.Log();
}

// `account remove` returns once every running server on the database has said it dropped the
// account's tokens: two servers remembering a token refuse it on the very next request. A server
// that cannot answer (stopped) is named when the wait runs out; one that is gone (killed) holds
// nothing up.
class AccountRemovalConfirmedTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        first_ = LongMemoryServer();
        if (GetParam() == Backend::Postgres) {
            auto url = kftest::PostgresOrSkip();
            if (!url) {
                return;
            }
            first_.database = url.value();
        }
        a_ = std::make_unique<kftest::ServerProcess>(first_);
        ASSERT_TRUE(a_->Start().ok()) << a_->Log();
        auto second = LongMemoryServer();
        second.database = a_->Database();
        second.accounts.clear();
        second.codesFile.clear();
        b_ = std::make_unique<kftest::ServerProcess>(second);
        ASSERT_TRUE(b_->Start().ok()) << b_->Log();
    }

    // Signs in on the first server; both have accepted (and so remember) the token.
    std::string TokenBothRemember() {
        kftest::HttpTestClient toA("127.0.0.1", a_->Port()), toB("127.0.0.1", b_->Port());
        const std::string token = LoginOver(toA);
        EXPECT_EQ(toA.SendAuthorized("GET", "/codes", token).value().status, 200);
        EXPECT_EQ(toB.SendAuthorized("GET", "/codes", token).value().status, 200);
        return token;
    }

    common::Result<kftest::ChildResult> Remove(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"account", "remove", "reader"};
        args.insert(args.end(), extra.begin(), extra.end());
        return a_->RunCommand(args);
    }

    kftest::ServerOptions first_;
    std::unique_ptr<kftest::ServerProcess> a_;
    std::unique_ptr<kftest::ServerProcess> b_;
};

TEST_P(AccountRemovalConfirmedTest, BothServersRefuseTheTokenAsSoonAsTheCommandReturns) {
    const std::string token = TokenBothRemember();
    auto removed = Remove();
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value().exitCode, 0) << removed.value().output;
    EXPECT_EQ(removed.value().output, "removed account reader and its sessions\n");
    for (auto* server : {a_.get(), b_.get()}) {
        kftest::HttpTestClient client("127.0.0.1", server->Port());
        EXPECT_EQ(client.SendAuthorized("GET", "/codes", token).value().status, 401) << server->Log();
    }
}

TEST_P(AccountRemovalConfirmedTest, AStoppedServerIsNamedWhenTheWaitRunsOut) {
    TokenBothRemember();
    ASSERT_EQ(kill(b_->Pid(), SIGSTOP), 0);
    auto removed = Remove({"--wait", "1"});
    kill(b_->Pid(), SIGCONT);
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value().exitCode, 0) << removed.value().output;
    EXPECT_NE(removed.value().output.find("1 running server(s) did not confirm within 1 s"),
              std::string::npos)
        << removed.value().output;
}

TEST_P(AccountRemovalConfirmedTest, AServerThatIsGoneHoldsNothingUp) {
    TokenBothRemember();
    b_->Kill();
    auto removed = Remove();
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value().output, "removed account reader and its sessions\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountRemovalConfirmedTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), kftest::BackendName);

}  // namespace
