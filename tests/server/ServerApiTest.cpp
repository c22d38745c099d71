// The API as a table of requests and the statuses they must get, sent over real HTTP to the real
// keyfinch-server, once on SQLite and once on PostgreSQL. Rows run in order against one server.
#include <gtest/gtest.h>

#include <regex>

#include "Backend.h"
#include "support/HttpTestClient.h"
#include "support/PostgresCluster.h"
#include "support/ServerProcess.h"

namespace {

using nlohmann::json;

using kftest::Backend;
using kftest::BackendName;

// Which credentials a row sends in "Authorization".
enum class As { Nobody, Reader, Admin, Other, Forged, BearerReader };

// A row is data only: Send() turns it into a request and the table loop compares the reply with
// `status`. Both `path` and `body` pass through Expand(), so besides the session ids a body can
// name {admin_refresh} and {other_refresh}, which stand for the refresh tokens of those two
// sessions.
struct Row {
    const char* method;
    // {reader}, {admin} and {other} stand for those sessions' ids.
    std::string path;
    // Picks the token through TokenFor(). The token and the session named in the path are chosen
    // separately, so a row can send one session's token against another session's id.
    As as;
    std::string body;
    int status;
};

// The base that CodeWith() varies. Its text must be new to the server until the row that expects
// 201: had an earlier refused POST stored it, that row would get another status.
constexpr const char* kCode =
    R"({"code":"ZZZZZ-YYYYY-XXXXX-WWWWW-VVVVV","reward":"3 Golden Keys","platform":"Universal",)"
    R"("game":"Borderlands 2","discovery":"01/02/2023 13:05","expiry":"now"})";

// Dates in full, so that sending it again sends an equal code.
constexpr const char* kNeverExpiringCode =
    R"({"code":"AAAAA-BBBBB-CCCCC-DDDDD-EEEEE","reward":"1 Golden Key","platform":"Universal",)"
    R"("game":"Borderlands 3","discovery":"01/02/2023 13:05:00","expiry":null})";

// Replaces one member of kCode and keeps the rest, so that a refusal can only be due to that
// member. `value` is JSON rather than a string, which lets a row send a wrong type:
// CodeWith("reward", 3) produces "reward":3 without quotes.
std::string CodeWith(const char* member, json value) {
    auto body = json::parse(kCode);
    body[member] = std::move(value);
    return body.dump();
}

// What a sign-in handed out, kept as it was then. A later refresh does not update it, so after one
// the stored tokens are the old ones.
struct Session {
    int id = 0;
    std::string access;
    std::string refresh;
};

// Each test gets a new server from SetUp(), so ids and sessions start afresh and one test's
// changes cannot reach another.
class ServerApiTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        kftest::ServerOptions options;
        if (GetParam() == Backend::Postgres) {
            // Without a URL SetUp() ends here, with server_ and client_ still null; a test body
            // could not run in that state.
            auto url = kftest::PostgresOrSkip();
            if (!url) {
                return;
            }
            options.database = url.value();
        }
        // The options are complete only at this point; the port the client needs is read after
        // Start() has succeeded.
        server_ = std::make_unique<kftest::ServerProcess>(options);
        ASSERT_TRUE(server_->Start().ok()) << server_->Log();
        client_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", server_->Port());
        reader_ = Login("reader", "reader-password");
        admin_ = Login("admin", "admin-password");
        // A second session of the same account as admin_. It lets the rows show that a refresh or
        // logout is bound to the session itself: an administrator's token does not act on another
        // session, even one of the same user.
        other_ = Login("admin", "admin-password");
    }

    // Uses EXPECT rather than ASSERT because a function that returns a value cannot contain a
    // fatal assertion. If no reply came, the result is a Session with id 0 and empty tokens.
    Session Login(const std::string& name, const std::string& password) {
        auto reply =
            client_->Send("POST", "/sessions", json{{"username", name}, {"password", password}}.dump());
        EXPECT_TRUE(reply.ok()) << reply.error();
        if (!reply.ok()) {
            return {};
        }
        EXPECT_EQ(reply.value().status, 201) << reply.value().body;
        // value() supplies a default for a missing member, so an empty data object yields id 0 and
        // empty tokens instead of an exception.
        const auto data = reply.value().Json()["data"];
        return Session{data.value("session_id", 0), data.value("access_token", ""),
                       data.value("refresh_token", "")};
    }

    // Hands out the tokens from SetUp(). That works for the whole table because the PATCH rows on
    // sessions all expect a refusal, so no token is replaced on the way.
    std::string TokenFor(As as) const {
        switch (as) {
            case As::Nobody:
                return {};
            case As::Reader:
                return reader_.access;
            case As::Admin:
                return admin_.access;
            case As::Other:
                return other_.access;
            case As::Forged:
                // A made-up token that no sign-in returned, for telling "unknown token" apart from
                // "no header at all".
                return "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
            case As::BearerReader:
                // The same token as As::Reader behind a scheme name. The table expects 200 for
                // both forms.
                return "Bearer " + reader_.access;
        }
        // Reached only by a value outside the enumeration, since each enumerator returns above.
        return {};
    }

    // Replaces the placeholders one after another. The patterns include the closing brace, so
    // {admin} does not match the start of {admin_refresh}, and the braces of the JSON around them
    // stay. They are escaped because a bare brace is a repetition count in a regex. With admin_.id
    // 7, "/sessions/{admin}" becomes "/sessions/7". The replacement is a format string in which
    // `$` is special, so an inserted token must not contain one.
    std::string Expand(std::string text) const {
        text = std::regex_replace(text, std::regex("\\{reader\\}"), std::to_string(reader_.id));
        text = std::regex_replace(text, std::regex("\\{admin\\}"), std::to_string(admin_.id));
        text = std::regex_replace(text, std::regex("\\{other\\}"), std::to_string(other_.id));
        text = std::regex_replace(text, std::regex("\\{admin_refresh\\}"), admin_.refresh);
        text = std::regex_replace(text, std::regex("\\{other_refresh\\}"), other_.refresh);
        return text;
    }

    kftest::HttpResult Send(const Row& row) {
        kftest::HeaderList headers;
        // Nobody leaves the header out altogether; an empty Authorization value would be a
        // different request.
        if (row.as != As::Nobody) {
            headers.emplace_back("Authorization", TokenFor(row.as));
        }
        auto reply = client_->Send(row.method, Expand(row.path), Expand(row.body), headers);
        EXPECT_TRUE(reply.ok()) << reply.error();
        // When no reply arrived, the default result lets the caller go on to its status check,
        // after the failure has been recorded above.
        return reply.ok() ? reply.value() : kftest::HttpResult{};
    }

    // The raw body of the list, for comparing before and after a request. It reads with the admin
    // session, so no row may end that session: the rows that delete sessions name {other},
    // {reader} or ids that do not belong to it.
    std::string CodeList() {
        auto reply = client_->SendAuthorized("GET", "/codes", admin_.access);
        return reply.ok() ? reply.value().body : reply.error();
    }

    // Declared before the client so that it is destroyed after it: the connection closes while the
    // server still exists.
    std::unique_ptr<kftest::ServerProcess> server_;
    std::unique_ptr<kftest::HttpTestClient> client_;
    Session reader_, admin_, other_;
};

TEST_P(ServerApiTest, TableOfRequestsAndStatuses) {
    // The order of the rows matters. Code 1 comes from the import and must still exist for the
    // PATCH rows; the conflict rows need the two POSTs with 201 before them; the second DELETE of
    // code 2 gets 404 only because the first removed it; and the reader logs out last because
    // earlier rows read with that token. A new row has to fit the state left by those above it.
    const std::vector<Row> rows{
        // Sessions.
        {"POST", "/sessions", As::Nobody, R"({"username":"reader","password":"reader-password"})", 201},
        {"POST", "/sessions", As::Nobody, R"({"username":"reader","password":"wrong"})", 401},
        {"POST", "/sessions", As::Nobody, R"({"username":"ghost","password":"reader-password"})", 401},
        {"POST", "/sessions", As::Nobody, R"({"username":"reader"})", 400},
        {"POST", "/sessions", As::Nobody, R"({"username":"reader","password":5})", 400},
        {"POST", "/sessions", As::Nobody, "{", 400},
        {"POST", "/sessions", As::Nobody, "", 400},
        {"GET", "/sessions", As::Admin, "", 405},
        {"PATCH", "/sessions/{admin}", As::Nobody, R"({"refresh_token":"{admin_refresh}"})", 401},
        {"PATCH", "/sessions/{admin}", As::Forged, R"({"refresh_token":"{admin_refresh}"})", 401},
        {"PATCH", "/sessions/{admin}", As::Other, R"({"refresh_token":"{other_refresh}"})", 401},
        {"PATCH", "/sessions/{other}", As::Admin, R"({"refresh_token":"{admin_refresh}"})", 401},
        {"PATCH", "/sessions/{admin}", As::Admin, R"({"refresh_token":"{other_refresh}"})", 401},
        {"PATCH", "/sessions/{admin}", As::Admin, R"({"refresh":"{admin_refresh}"})", 400},
        {"PATCH", "/sessions/{admin}", As::Admin, "not json", 400},
        {"PATCH", "/sessions/424242", As::Admin, R"({"refresh_token":"{admin_refresh}"})", 401},
        // Ending a session answers alike whatever the id and token; only its own token ends it.
        {"DELETE", "/sessions/{other}", As::Admin, "", 200},
        {"DELETE", "/sessions/{other}", As::Forged, "", 200},
        {"DELETE", "/sessions/{other}", As::Nobody, "", 200},
        {"GET", "/codes", As::Other, "", 200},
        {"DELETE", "/sessions/-1", As::Nobody, "", 200},
        {"DELETE", "/sessions/424242", As::Forged, "", 200},
        {"DELETE", "/sessions/abc", As::Admin, "", 404},
        {"PUT", "/sessions/{admin}", As::Admin, "", 405},
        // Reading codes.
        {"GET", "/codes", As::Nobody, "", 401},
        {"GET", "/codes", As::Forged, "", 401},
        {"GET", "/codes", As::Reader, "", 200},
        {"GET", "/codes", As::BearerReader, "", 200},
        {"GET", "/codes", As::Admin, "", 200},
        {"GET", "/codes?since=1", As::Reader, "", 200},
        // Changing codes: readers and strangers may not.
        {"POST", "/codes", As::Nobody, kCode, 401},
        {"POST", "/codes", As::Forged, kCode, 401},
        {"POST", "/codes", As::Reader, kCode, 403},
        {"PATCH", "/codes/1", As::Reader, R"({"reward":"x"})", 403},
        {"DELETE", "/codes/1", As::Reader, "", 403},
        {"DELETE", "/codes/1", As::Nobody, "", 401},
        // Bad bodies.
        {"POST", "/codes", As::Admin, "{", 400},
        {"POST", "/codes", As::Admin, "[]", 400},
        {"POST", "/codes", As::Admin, R"({"code":"ZZZZZ-YYYYY-XXXXX-WWWWW-VVVVV"})", 400},
        {"POST", "/codes", As::Admin, CodeWith("code", "ZZZZZ-YYYYY-XXXXX-WWWWW-VVVV"), 400},
        {"POST", "/codes", As::Admin, CodeWith("reward", std::string(41, 'r')), 400},
        {"POST", "/codes", As::Admin, CodeWith("platform", std::string(21, 'p')), 400},
        {"POST", "/codes", As::Admin, CodeWith("game", "borderlands 2"), 400},
        {"POST", "/codes", As::Admin, CodeWith("discovery", "31/02/2023"), 400},
        {"POST", "/codes", As::Admin, CodeWith("discovery", "never"), 400},
        {"POST", "/codes", As::Admin, CodeWith("expiry", "tomorrow"), 400},
        {"POST", "/codes", As::Admin, CodeWith("reward", 3), 400},
        {"PATCH", "/codes/1", As::Admin, "{}", 400},
        {"PATCH", "/codes/1", As::Admin, R"({"reward":"ok","platform":""})", 400},
        {"PATCH", "/codes/1", As::Admin, "[", 400},
        // Good changes and unknown ids.
        {"POST", "/codes", As::Admin, kCode, 201},
        {"POST", "/codes", As::Admin, kNeverExpiringCode, 201},
        // The same code text again: the stored record when every member is equal, else a conflict.
        {"POST", "/codes", As::Admin, kNeverExpiringCode, 200},
        {"POST", "/codes", As::Admin, CodeWith("reward", "5 Golden Keys"), 409},
        {"PATCH", "/codes/1", As::Admin, R"({"code":"AAAAA-BBBBB-CCCCC-DDDDD-EEEEE"})", 409},
        {"PATCH", "/codes/1", As::Admin, R"({"reward":"10 Golden Keys","expiry":"never"})", 200},
        {"PATCH", "/codes/424242", As::Admin, R"({"reward":"x"})", 404},
        {"PATCH", "/codes/abc", As::Admin, R"({"reward":"x"})", 404},
        {"DELETE", "/codes/2", As::Admin, "", 200},
        {"DELETE", "/codes/2", As::Admin, "", 404},
        {"DELETE", "/codes/424242", As::Admin, "", 404},
        // Elsewhere.
        {"PUT", "/codes", As::Admin, "", 405},
        {"GET", "/codes/1", As::Admin, "", 405},
        {"GET", "/index.htm", As::Admin, "", 404},  // "/" is the web page
        {"GET", "/codesx", As::Admin, "", 404},
        {"GET", "/codes/", As::Admin, "", 404},
        // Logout, twice: the second finds nothing and still succeeds.
        {"DELETE", "/sessions/{reader}", As::Reader, "", 200},
        {"GET", "/codes", As::Reader, "", 401},
        {"DELETE", "/sessions/{reader}", As::Reader, "", 200},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::string what =
            "row " + std::to_string(i) + ": " + row.method + " " + row.path + " " + row.body;
        // Taken anew for each row, as accepted rows change the list in between.
        const std::string before = CodeList();
        const auto reply = Send(row);
        EXPECT_EQ(reply.status, row.status) << what << "\n" << reply.body;
        // A 304 has no body, so there would be no envelope to parse.
        if (reply.status != 304) {
            const auto body = reply.Json();
            // Fatal, because the checks below index into the body by member name, which needs an
            // object.
            ASSERT_TRUE(body.is_object()) << what << "\n" << reply.body;
            // rfind() with position 0 can match only at the start, so this is a prefix test. It
            // looks at the raw text because the parsed object no longer shows which member was
            // sent first.
            EXPECT_EQ(reply.body.rfind(R"({"statusCode":)", 0), 0u) << what;
            EXPECT_EQ(body["statusCode"], reply.status) << what;
            // `success` must follow from the status: true for 200 and 201, false for 400 and up.
            EXPECT_EQ(body["success"], reply.status < 300) << what;
            EXPECT_TRUE(body["messages"].is_array() && body["data"].is_object()) << what;
        }
        if (row.status >= 400) {
            // Comparing the whole text also catches a refused change that was partly applied, such
            // as the PATCH whose reward is good but whose platform is empty.
            EXPECT_EQ(CodeList(), before) << what << ": a refused request changed the codes";
        }
    }
    // The row with id -1 is answered 200 although there is no such session; its log line must show
    // the path as it was sent, followed by that status.
    EXPECT_NE(server_->Log().find("\"DELETE /sessions/-1\" 200"), std::string::npos) << "access log";
}

TEST_P(ServerApiTest, CodeListMatchesTheImportInIdOrder) {
    auto reply = client_->SendAuthorized("GET", "/codes", reader_.access);
    ASSERT_TRUE(reply.ok()) << reply.error();
    const auto codes = reply.value().Json()["data"]["shiftCodes"];
    const auto sample = json::parse(kftest::ReadWholeFile(kftest::ServerOptions::SampleCodesFile()));
    // Fatal, since the loop uses one index for both lists.
    ASSERT_EQ(codes.size(), sample.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // A new database numbers the imported codes from 1 in file order, so the entry at index 0
        // has id 1. The table's rows on /codes/1 and /codes/2 rest on this too.
        EXPECT_EQ(codes[i]["id"], static_cast<int>(i) + 1);
        EXPECT_EQ(codes[i]["code"], sample[i]["code"]);
        EXPECT_EQ(codes[i]["game"], sample[i]["game"]);
        // The file may write "no expiry" as null or as "never"; the API has to send null for both.
        const bool never = sample[i]["expiry"].is_null() || sample[i]["expiry"] == "never";
        EXPECT_EQ(codes[i]["expiry"].is_null(), never) << i;
    }
}

// Follows one session through its life: the tokens from SetUp(), the pair that replaces them, then
// the logout. other_ is the control, belonging to the same account and expected to work at each
// stage.
TEST_P(ServerApiTest, RefreshRotatesAndLogoutEnds) {
    const auto path = "/sessions/" + std::to_string(admin_.id);
    auto refreshed =
        client_->SendAuthorized("PATCH", path, admin_.access, json{{"refresh_token", admin_.refresh}}.dump());
    ASSERT_TRUE(refreshed.ok());
    ASSERT_EQ(refreshed.value().status, 200) << refreshed.value().body;
    const auto data = refreshed.value().Json()["data"];
    // A refresh replaces the tokens but keeps the id, which is why `path` can be used again for
    // the logout.
    EXPECT_EQ(data["session_id"], admin_.id);
    const std::string access = data["access_token"];
    EXPECT_EQ(client_->SendAuthorized("GET", "/codes", admin_.access).value().status, 401) << "old token";
    EXPECT_EQ(client_->SendAuthorized("GET", "/codes", access).value().status, 200);
    // Other sessions of the same account are not touched by any of this.
    EXPECT_EQ(client_->SendAuthorized("GET", "/codes", other_.access).value().status, 200);
    // Has to send the new token. A DELETE with the old one would also get 200 but leave the
    // session open, so the 401 on the next line is the real proof.
    EXPECT_EQ(client_->SendAuthorized("DELETE", path, access).value().status, 200);
    EXPECT_EQ(client_->SendAuthorized("GET", "/codes", access).value().status, 401);
    EXPECT_EQ(client_->SendAuthorized("GET", "/codes", other_.access).value().status, 200);
}

TEST_P(ServerApiTest, EtagAndIfNoneMatch) {
    auto first = client_->SendAuthorized("GET", "/codes", reader_.access);
    ASSERT_TRUE(first.ok());
    const std::string etag = first.value().Header("etag");
    ASSERT_FALSE(etag.empty());
    // Nothing changed since the first read, so the same tag must be answered by 304 and an empty
    // body.
    auto again =
        client_->Send("GET", "/codes", {}, {{"Authorization", reader_.access}, {"If-None-Match", etag}});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().status, 304);
    EXPECT_TRUE(again.value().body.empty());
    // Stores a code the import does not have. The 201 is asserted because the next step means
    // something only if the list has really changed.
    ASSERT_EQ(client_->SendAuthorized("POST", "/codes", admin_.access, kCode).value().status, 201);
    // Sends the old tag on purpose: it no longer matches, so the full list must come back with a
    // new one.
    auto changed =
        client_->Send("GET", "/codes", {}, {{"Authorization", reader_.access}, {"If-None-Match", etag}});
    EXPECT_EQ(changed.value().status, 200);
    EXPECT_NE(changed.value().Header("etag"), etag);
}

// Runs each test above once per backend; BackendName supplies the last part of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, ServerApiTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
