// The request handler on its own: a real SQLite store in a temporary folder, a fake clock, and no
// sockets, so session lifetimes can be walked through without waiting.
#include "server/ApiHandler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "FakeClock.h"
#include "server/JsonInput.h"
#include "server/SqliteStore.h"
#include "support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A complete, valid POST /codes body that many tests send as it is, or parse and alter in one
// member, so a refusal can be pinned on that member. Its two raw strings are joined by the
// compiler into one JSON object. A change here shifts many expectations: "never", for one, is read
// back as a null expiry, and BadCodeBodies relies on every other member being acceptable.
constexpr const char* kValidCode =
    R"({"code":"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY","reward":"3 Golden Keys","platform":"Universal",)"
    R"("game":"Borderlands 3","discovery":"05/03/2021 17:00:00","expiry":"never"})";

// What one sign-in handed out, in clear text as a client would hold it. The defaults, id 0 and
// empty strings, are also what Login leaves when the reply lacks these members.
struct Tokens {
    int id = 0;
    std::string access;
    std::string refresh;
    std::string accessExpiry;
    std::string refreshExpiry;
};

// Builds the handler with everything it works on, fresh for each test. The order of the members
// matters: they are destroyed from the last to the first, so the handler goes before the cache,
// sessions and store it was built from, and the folder outlives the database file opened inside
// it.
class ApiHandlerTest : public ::testing::Test {
protected:
    // Goes from the store outwards, since each object is constructed from the ones before it. The
    // assertions are fatal, and GoogleTest skips the test body after a fatal failure in SetUp, so
    // no test runs with a null handler_. The passwords are the account name plus "-pw", a pattern
    // SignInLimitsHoldPerAccountAndAddressPair uses to make its own.
    void SetUp() override {
        auto opened = server::SqliteStore::Open((folder_.Path() / "db.sqlite").string(), 4);
        ASSERT_TRUE(opened.ok()) << opened.error();
        store_ = std::move(opened).value();
        ASSERT_TRUE(
            store_->AddAccount("reader", server::Role::Reader, hasher_.Hash("reader-pw").value()).ok());
        ASSERT_TRUE(store_->AddAccount("admin", server::Role::Admin, hasher_.Hash("admin-pw").value()).ok());
        sessions_ =
            std::make_unique<server::SessionService>(*store_, clock_, hasher_, server::SessionLifetimes{});
        cache_ = std::make_unique<server::EncodedCodeList>(*store_);
        // The list is loaded while the store has no codes yet, so each test starts from an empty
        // list and its first POST gets id 1.
        ASSERT_TRUE(cache_->Reload().ok());
        handler_ = std::make_unique<server::ApiHandler>(*store_, clock_, *sessions_, *cache_, nullptr);
    }

    // Calls the handler directly with one request. auth is the raw credential text, and an empty
    // string stands for a request without one. Only the sign-in limit test passes a client
    // address; the other tests all come from 127.0.0.1.
    server::ApiReply Send(std::string method, std::string target, std::string body = {},
                          std::string auth = {}, std::string ifNoneMatch = {},
                          std::string clientAddress = "127.0.0.1") {
        // The order in the braces is that of the request's fields, not of the parameters: auth and
        // ifNoneMatch come before the body. All five are strings, so a swapped pair would still
        // compile and send the wrong request.
        server::ApiRequest request{std::move(method), std::move(target), std::move(auth),
                                   std::move(ifNoneMatch), std::move(body)};
        request.clientAddress = std::move(clientAddress);
        return handler_->Handle(request);
    }

    // With exceptions turned off, text that is not JSON yields a discarded value instead of a
    // throw, so a check such as is_object() fails in the usual way and can print the reply.
    static json Body(const server::ApiReply& reply) { return json::parse(reply.Body(), nullptr, false); }

    // Creates a new session at every call, so two calls for one account give two independent token
    // pairs. The status check is not fatal, because GoogleTest's ASSERT macros only work in
    // functions that return void; after a refused sign-in the test goes on with whatever the reply
    // held.
    Tokens Login(const std::string& name, const std::string& password) {
        const auto reply = Send("POST", "/sessions", json{{"username", name}, {"password", password}}.dump());
        EXPECT_EQ(reply.status, 201) << reply.Body();
        const auto data = Body(reply)["data"];
        return Tokens{data.value("session_id", 0), data.value("access_token", ""),
                      data.value("refresh_token", ""), data.value("access_token_expiry", ""),
                      data.value("refresh_token_expiry", "")};
    }

    // Returns the raw bytes of the list, so that comparing two results shows any change at all in
    // content or order. admin_ must hold a live access token: without one both calls would return
    // the same refusal and the comparison would pass without having looked at a code.
    std::string CodeList() { return Send("GET", "/codes", {}, admin_.access).Body(); }

    kftest::TempFolder folder_{"keyfinch-handler"};
    kftest::FakeClock clock_;
    // SetUp hashes two passwords for each test and sign-ins check more, so this cost setting bears
    // directly on how long the suite takes.
    server::PasswordHasher hasher_{server::PasswordCost::Minimum};
    std::unique_ptr<server::SqliteStore> store_;
    std::unique_ptr<server::SessionService> sessions_;
    std::unique_ptr<server::EncodedCodeList> cache_;
    std::unique_ptr<server::ApiHandler> handler_;
    // Empty until a test assigns Login("admin", "admin-pw") to it; CodeList() depends on that.
    Tokens admin_;
};

// Takes one sign-in that works and several requests refused for different reasons, and holds them
// all to one shape: the HTTP status repeated in the body, success true just for 2xx, messages an
// array and data an object even when there is nothing to put in them.
TEST_F(ApiHandlerTest, EveryReplyIsTheEnvelopeWithTheHttpStatus) {
    const std::vector<server::ApiReply> replies{
        Send("POST", "/sessions", R"({"username":"reader","password":"reader-pw"})"),
        Send("POST", "/sessions", "{"),
        Send("GET", "/codes"),
        Send("GET", "/nowhere"),
        Send("PUT", "/codes"),
        Send("DELETE", "/sessions/-1"),
    };
    for (const auto& reply : replies) {
        const auto body = Body(reply);
        ASSERT_TRUE(body.is_object()) << reply.Body();
        // Looked for at the very start of the raw text, because nlohmann::json keeps object
        // members sorted by name and the order sent is lost once the body is parsed.
        EXPECT_EQ(reply.Body().rfind(R"({"statusCode":)", 0), 0u) << "members in envelope order";
        EXPECT_EQ(body["statusCode"], reply.status);
        EXPECT_EQ(body["success"], reply.status >= 200 && reply.status < 300);
        EXPECT_TRUE(body["messages"].is_array());
        EXPECT_TRUE(body["data"].is_object());
    }
    // Index 4 is the PUT /codes above, so a reply added to the list before it would break this
    // line.
    EXPECT_EQ(replies[4].Header("Allow"), "GET, HEAD, POST");
}

// The token length follows from its size: 256 bits at 6 bits a character need 42.7, so 43
// characters without padding.
TEST_F(ApiHandlerTest, SessionPayloadCarriesTokensAndUtcExpiries) {
    // Ten minutes before the year ends, with a part of a second on top. Twenty minutes later is
    // 01/01/2026 00:10:00 and fourteen days later 14/01/2026 23:50:00, so the expected texts show
    // the day, month and year rolling over and the 400 ms being dropped.
    clock_.Set(*common::ParseDateText("31/12/2025 23:50:00") + 400ms);
    const auto reply = Send("POST", "/sessions", R"({"username":"reader","password":"reader-pw"})");
    ASSERT_EQ(reply.status, 201);
    const auto data = Body(reply)["data"];
    EXPECT_TRUE(data["session_id"].is_number_integer());
    EXPECT_EQ(data["access_token_expiry"], "01/01/2026 00:10:00");
    EXPECT_EQ(data["refresh_token_expiry"], "14/01/2026 23:50:00");
    // 256 random bits each, URL-safe base64.
    EXPECT_EQ(data["access_token"].get<std::string>().size(), 43u);
    EXPECT_NE(data["access_token"], data["refresh_token"]);
    EXPECT_EQ(reply.Header("Cache-Control"), "no-store");
    // The store holds no token in clear.
    auto stored = store_->FindSessionById(data["session_id"]).value();
    ASSERT_TRUE(stored.has_value());
    // A search inside the stored value, not a plain comparison, so a token kept whole with
    // something before or after it would fail too.
    EXPECT_EQ(stored->accessHash.find(data["access_token"].get<std::string>()), std::string::npos);
}

// The second request gives a password that is right for another account. Comparing the whole
// bodies also covers the second status, since the envelope repeats it, and shows that the answer
// does not tell a caller which account names exist.
TEST_F(ApiHandlerTest, WrongUserAndWrongPasswordLookAlike) {
    const auto wrongPassword = Send("POST", "/sessions", R"({"username":"admin","password":"nope"})");
    const auto unknownUser = Send("POST", "/sessions", R"({"username":"nobody","password":"admin-pw"})");
    EXPECT_EQ(wrongPassword.status, 401);
    EXPECT_EQ(wrongPassword.Body(), unknownUser.Body());
}

TEST_F(ApiHandlerTest, AccessTokenLivesTwentyMinutesAndRefreshRotatesBothTokens) {
    const Tokens first = Login("reader", "reader-pw");
    EXPECT_EQ(Send("GET", "/codes", {}, first.access).status, 200);
    // One second before the limit the token still works and at exactly twenty minutes it does not,
    // so the expiry moment itself already counts as expired.
    clock_.Advance(20min - 1s);
    EXPECT_EQ(Send("GET", "/codes", {}, first.access).status, 200);
    clock_.Advance(1s);
    const auto expired = Send("GET", "/codes", {}, first.access);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(Body(expired)["messages"][0], "Access token has expired");

    // The client refreshes with the expired access token of the same session.
    const auto refreshed = Send("PATCH", "/sessions/" + std::to_string(first.id),
                                json{{"refresh_token", first.refresh}}.dump(), first.access);
    ASSERT_EQ(refreshed.status, 200) << refreshed.Body();
    const auto data = Body(refreshed)["data"];
    EXPECT_EQ(data["session_id"], first.id);
    const std::string access = data["access_token"], refresh = data["refresh_token"];
    EXPECT_NE(access, first.access);
    EXPECT_NE(refresh, first.refresh);
    EXPECT_EQ(Send("GET", "/codes", {}, access).status, 200);

    // The old access token with the new refresh token is refused, and ends nothing.
    EXPECT_EQ(Send("PATCH", "/sessions/" + std::to_string(first.id), json{{"refresh_token", refresh}}.dump(),
                   first.access)
                  .status,
              401);
    EXPECT_EQ(Send("GET", "/codes", {}, access).status, 200) << "a failed attempt leaves the live pair alone";
}

// Differs from the refusal in the test before: there the refresh token was current and the access
// token old, and the session lived on. Here the refresh token has already been exchanged, which
// means two parties hold it, so the whole session is ended.
TEST_F(ApiHandlerTest, ARotatedOutRefreshTokenEndsItsSession) {
    // Whoever presents the replaced refresh token, with either access token, both holders are out.
    for (const bool withNewAccess : {false, true}) {
        // Each pass needs a session of its own, because the reuse further down deletes it.
        const Tokens first = Login("reader", "reader-pw");
        const std::string path = "/sessions/" + std::to_string(first.id);
        const auto rotated =
            Body(Send("PATCH", path, json{{"refresh_token", first.refresh}}.dump(), first.access));
        const std::string access = rotated["data"]["access_token"],
                          refresh = rotated["data"]["refresh_token"];

        const auto reused = Send("PATCH", path, json{{"refresh_token", first.refresh}}.dump(),
                                 withNewAccess ? access : first.access);
        EXPECT_EQ(reused.status, 401) << withNewAccess;
        EXPECT_EQ(Body(reused)["messages"][0],
                  "Refresh token was already used, the session has ended; create a new session");
        // The newest pair is refused as well, first its access token and then its refresh token,
        // and the row is gone from the store. Checking only the reused token would miss a session
        // that stays open for one of the two holders.
        EXPECT_EQ(Send("GET", "/codes", {}, access).status, 401) << withNewAccess;
        EXPECT_EQ(Send("PATCH", path, json{{"refresh_token", refresh}}.dump(), access).status, 401);
        EXPECT_FALSE(store_->FindSessionById(first.id).value().has_value());
    }
}

TEST_F(ApiHandlerTest, ExpiredRefreshTokenCannotRefresh) {
    const Tokens tokens = Login("reader", "reader-pw");
    // Exactly fourteen days, the first moment at which the refresh token no longer counts. The
    // access token ran out long before, but that alone does not stop a refresh, so the message has
    // to name the refresh token.
    clock_.Advance(14 * 24h);
    const auto reply = Send("PATCH", "/sessions/" + std::to_string(tokens.id),
                            json{{"refresh_token", tokens.refresh}}.dump(), tokens.access);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(Body(reply)["messages"][0], "Refresh token has expired, create a new session");
    // The dead session can still be deleted with its expired token, and a new one created.
    EXPECT_EQ(Send("DELETE", "/sessions/" + std::to_string(tokens.id), {}, tokens.access).status, 200);
    EXPECT_FALSE(store_->FindSessionById(tokens.id).value().has_value());
    EXPECT_EQ(Send("POST", "/sessions", R"({"username":"reader","password":"reader-pw"})").status, 201);
}

// A caller must not be able to find out which session ids exist. Each attempt therefore gets the
// same success reply whether the id is someone else's, unknown or -1, and whether the token is
// foreign, forged, missing or the refresh token in place of the access token.
TEST_F(ApiHandlerTest, DeleteAnswersAlikeWhateverTheIdAndTokenButOnlyItsOwnTokenEndsASession) {
    const Tokens mine = Login("reader", "reader-pw");
    const Tokens other = Login("admin", "admin-pw");
    const std::string minePath = "/sessions/" + std::to_string(mine.id);
    const std::vector<std::pair<std::string, std::string>> attempts{
        {minePath, other.access},          {minePath, "forged"}, {minePath, ""}, {minePath, mine.refresh},
        {"/sessions/424242", mine.access}, {"/sessions/-1", ""},
    };
    for (const auto& [path, token] : attempts) {
        const auto reply = Send("DELETE", path, {}, token);
        EXPECT_EQ(reply.status, 200) << path << " " << token;
        auto body = Body(reply);
        body["data"].erase("session_id");  // the id asked about, echoed
        // dump() writes the members sorted by name, so the expected text is in alphabetical order
        // although the handler sends statusCode first.
        EXPECT_EQ(body.dump(),
                  R"({"data":{},"messages":["Session deleted"],"statusCode":200,"success":true})")
            << path << " " << token;
        // Asked after every attempt, for both sessions: the reply says "Session deleted" each
        // time, so only a token that still works shows that nothing happened.
        EXPECT_EQ(Send("GET", "/codes", {}, mine.access).status, 200) << "nothing was deleted: " << token;
        EXPECT_EQ(Send("GET", "/codes", {}, other.access).status, 200);
    }

    const auto deleted = Send("DELETE", "/sessions/" + std::to_string(mine.id), {}, mine.access);
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(Body(deleted)["data"]["session_id"], mine.id);
    EXPECT_EQ(Send("GET", "/codes", {}, mine.access).status, 401);
    // Again, and the "no session" id the client sends, with no token at all.
    EXPECT_EQ(Send("DELETE", "/sessions/" + std::to_string(mine.id), {}, mine.access).status, 200);
    const auto none = Send("DELETE", "/sessions/-1");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(Body(none)["success"], true);
    EXPECT_EQ(Body(none)["data"]["session_id"], -1);
}

// Two codes are stored first, ids 1 and 2, so that a clash can come from a new POST as well as
// from a PATCH of the other code. An identical POST gets 200 and one with the same text but a
// different member gets 409; either way data holds the code with id 1.
TEST_F(ApiHandlerTest, ACodeTextIsStoredOnceAndASecondPostAnswersWithTheFirst) {
    admin_ = Login("admin", "admin-pw");
    const auto created = Send("POST", "/codes", kValidCode, admin_.access);
    ASSERT_EQ(created.status, 201);
    const auto record = Body(created)["data"];
    auto other = json::parse(kValidCode);
    other["code"] = "ZZZZZ-FGHIJ-KLMNO-PQRST-UVWXY";
    ASSERT_EQ(Send("POST", "/codes", other.dump(), admin_.access).status, 201);
    const std::string listBefore = CodeList();

    auto changed = json::parse(kValidCode);
    changed["reward"] = "5 Golden Keys";
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        int status;
        std::string message;
    };
    const std::vector<Case> cases{
        // A retry of the first POST: the stored record, not a copy.
        {"POST", "/codes", kValidCode, 200, "Shift code already exists"},
        // The same text with another member, by POST or by PATCH of another code.
        {"POST", "/codes", changed.dump(), 409, "Another shift code has this code text: id 1"},
        {"PATCH", "/codes/2", R"({"code":"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY"})", 409,
         "Another shift code has this code text: id 1"},
    };
    for (const auto& c : cases) {
        const auto reply = Send(c.method, c.path, c.body, admin_.access);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.body;
        const auto body = Body(reply);
        EXPECT_EQ(body["messages"][0], c.message);
        EXPECT_EQ(body["data"], record) << "names the code that holds the text";
        EXPECT_EQ(CodeList(), listBefore);
    }
}

// Six threads present the same refresh token at once. Exchanging it must happen as one step in the
// session code: if reading and replacing were separate, two threads could both find the token
// current and both get a new pair. Only the answers are counted, not whether the winning pair
// still works, since a thread that comes after the exchange presents a used token, which ends a
// session.
TEST_F(ApiHandlerTest, TwoRefreshesWithOneTokenOnlyOneWins) {
    const Tokens tokens = Login("reader", "reader-pw");
    const std::string body = json{{"refresh_token", tokens.refresh}}.dump();
    const std::string path = "/sessions/" + std::to_string(tokens.id);
    // Atomic because the threads add to them in parallel. The threads capture these and the
    // strings above by reference, so all must be joined before the test returns.
    std::atomic<int> wins = 0, refusals = 0;
    std::vector<std::thread> racers;
    for (int i = 0; i < 6; ++i) {
        racers.emplace_back([&] {
            const int status = Send("PATCH", path, body, tokens.access).status;
            (status == 200 ? wins : refusals)++;
        });
    }
    for (auto& racer : racers) {
        racer.join();
    }
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(refusals, 5);
}

// The second code has a date without a time, which is read as midnight: "01/01/2031" comes back as
// "01/01/2031 00:00:00". The first keeps "never", which the list shows as null and not as text.
TEST_F(ApiHandlerTest, CodeListIsOrderedByIdWithNullForNeverExpiring) {
    admin_ = Login("admin", "admin-pw");
    auto body = json::parse(kValidCode);
    ASSERT_EQ(Send("POST", "/codes", body.dump(), admin_.access).status, 201);
    body["expiry"] = "01/01/2031";
    body["game"] = "Borderlands 2";
    body["code"] = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXZ";
    const auto second = Send("POST", "/codes", body.dump(), admin_.access);
    ASSERT_EQ(second.status, 201);
    EXPECT_EQ(Body(second)["data"]["id"], 2);

    const auto list = Body(Send("GET", "/codes", {}, admin_.access))["data"]["shiftCodes"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], 1);
    EXPECT_TRUE(list[0]["expiry"].is_null());
    EXPECT_EQ(list[1]["id"], 2);
    EXPECT_EQ(list[1]["expiry"], "01/01/2031 00:00:00");
    const std::vector<std::string> members{"id", "code", "reward", "platform", "game", "discovery", "expiry"};
    for (const auto& member : members) {
        EXPECT_TRUE(list[1].contains(member)) << member;
    }
}

TEST_F(ApiHandlerTest, EtagAnswersIfNoneMatchWith304UntilTheListChanges) {
    admin_ = Login("admin", "admin-pw");
    const auto first = Send("GET", "/codes", {}, admin_.access);
    const std::string etag = first.Header("ETag");
    ASSERT_FALSE(etag.empty());
    const auto again = Send("GET", "/codes", {}, admin_.access, etag);
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.Body().empty());
    // If-None-Match may hold several tags, and a match with any of them is enough. The W/ prefix
    // of a weak tag is ignored in the comparison, so this list still matches.
    EXPECT_EQ(Send("GET", "/codes", {}, admin_.access, "\"other\", W/" + etag).status, 304);
    EXPECT_EQ(Send("GET", "/codes", {}, {}, etag).status, 401) << "the tag is no way around the token";

    ASSERT_EQ(Send("POST", "/codes", kValidCode, admin_.access).status, 201);
    const auto changed = Send("GET", "/codes", {}, admin_.access, etag);
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.Header("ETag"), etag);
}

// One refused body. The text in mentions is looked for as a part of the message, and for a member
// it includes the quotation marks, so "code" in quotes is not satisfied by the bare word in some
// other message.
struct BadBody {
    const char* what;
    const char* method;  // POST /codes or PATCH /codes/1
    std::string body;
    const char* mentions;  // text the message must contain
};

TEST_F(ApiHandlerTest, BadCodeBodiesGet400NamingTheFieldAndChangeNothing) {
    admin_ = Login("admin", "admin-pw");
    ASSERT_EQ(Send("POST", "/codes", kValidCode, admin_.access).status, 201);
    const std::string before = CodeList();
    // Replaces one member of the valid body and leaves the others, so the message must name that
    // one. The value is a json and not a string, which lets a row put a number where text belongs.
    const auto with = [](const char* member, json value) {
        auto body = json::parse(kValidCode);
        body[member] = std::move(value);
        return body.dump();
    };
    // Several rows mark an edge: game names are compared with their case, " now" is not trimmed,
    // 31 February is refused and not moved into March, and "never" suits an expiry but not a
    // discovery. The row with one bad member of two shows that a PATCH is all or nothing, as its
    // valid reward must not reach the list.
    const std::vector<BadBody> cases{
        {"not JSON", "POST", "{\"code\":", "not valid JSON"},
        {"an array", "POST", "[]", "not valid JSON"},
        {"a number member", "POST", with("reward", 3), "\"reward\""},
        {"short code", "POST", with("code", "ABCDE-FGHIJ-KLMNO-PQRST-UVWX"), "\"code\""},
        {"long reward", "POST", with("reward", std::string(41, 'x')), "\"reward\""},
        {"long platform", "POST", with("platform", std::string(21, 'x')), "\"platform\""},
        {"unknown game", "POST", with("game", "borderlands 3"), "\"game\""},
        {"impossible date", "POST", with("discovery", "31/02/2023"), "\"discovery\""},
        {"never discovered", "POST", with("discovery", "never"), "\"discovery\""},
        {"spaced now", "POST", with("expiry", " now"), "\"expiry\""},
        {"missing member", "POST", R"({"code":"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY"})", "\"reward\""},
        {"empty patch", "PATCH", "{}", "no field"},
        {"patch, one bad of two", "PATCH", R"({"reward":"5 Golden Keys","platform":""})", "\"platform\""},
        {"patch, bad type", "PATCH", R"({"expiry":false})", "\"expiry\""},
        {"patch, not JSON", "PATCH", "nope", "not valid JSON"},
    };
    for (const auto& c : cases) {
        const std::string target = std::string(c.method) == "POST" ? "/codes" : "/codes/1";
        const auto reply = Send(c.method, target, c.body, admin_.access);
        EXPECT_EQ(reply.status, 400) << c.what;
        const auto messages = Body(reply)["messages"];
        // An empty messages array turns into an empty string, which fails the search below with a
        // readable report; indexing a const json array past its end would be undefined.
        const std::string message = messages.empty() ? std::string() : messages[0].get<std::string>();
        EXPECT_NE(message.find(c.mentions), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(CodeList(), before) << c.what;
    }
}

TEST_F(ApiHandlerTest, PatchChangesOnlyTheGivenMembersAndResolvesNow) {
    admin_ = Login("admin", "admin-pw");
    ASSERT_EQ(Send("POST", "/codes", kValidCode, admin_.access).status, 201);
    // The fake clock starts at 12:00:00 on 01/06/2025, so "now" becomes 12:10:00; the extra half
    // second shows that stored times are cut to whole seconds.
    clock_.Advance(10min + 500ms);
    const auto reply =
        Send("PATCH", "/codes/1", R"({"reward":"5 Golden Keys","expiry":"now"})", admin_.access);
    ASSERT_EQ(reply.status, 200) << reply.Body();
    // Read back through the list, not from the PATCH reply, so it covers what was stored and the
    // cached list after the change.
    const auto code = Body(Send("GET", "/codes", {}, admin_.access))["data"]["shiftCodes"][0];
    EXPECT_EQ(code["reward"], "5 Golden Keys");
    EXPECT_EQ(code["expiry"], "01/06/2025 12:10:00");
    EXPECT_EQ(code["platform"], "Universal");
    EXPECT_EQ(code["discovery"], "05/03/2021 17:00:00");

    EXPECT_EQ(Send("PATCH", "/codes/1", R"({"expiry":"never"})", admin_.access).status, 200);
    EXPECT_TRUE(Body(Send("GET", "/codes", {}, admin_.access))["data"]["shiftCodes"][0]["expiry"].is_null());
}

// The bodies are valid and code 1 exists, so nothing but the role can explain a 403.
TEST_F(ApiHandlerTest, ReadersMayReadButNotWrite) {
    const Tokens reader = Login("reader", "reader-pw");
    admin_ = Login("admin", "admin-pw");
    ASSERT_EQ(Send("POST", "/codes", kValidCode, admin_.access).status, 201);
    const std::string before = CodeList();
    EXPECT_EQ(Send("POST", "/codes", kValidCode, reader.access).status, 403);
    EXPECT_EQ(Send("PATCH", "/codes/1", R"({"reward":"x"})", reader.access).status, 403);
    EXPECT_EQ(Send("DELETE", "/codes/1", {}, reader.access).status, 403);
    EXPECT_EQ(CodeList(), before);
    // Authorisation comes before the body: a reader learns nothing about the rules.
    EXPECT_EQ(Send("POST", "/codes", "garbage", reader.access).status, 403);
}

// An id that is not a number, or is too large for a 32-bit integer, gets 404 like one that is
// merely absent. Deleting a code twice gives 200 and then 404, unlike a session, where the second
// DELETE answers 200 again.
TEST_F(ApiHandlerTest, UnknownCodeIdsGet404) {
    admin_ = Login("admin", "admin-pw");
    EXPECT_EQ(Send("PATCH", "/codes/77", R"({"reward":"x"})", admin_.access).status, 404);
    EXPECT_EQ(Send("DELETE", "/codes/77", {}, admin_.access).status, 404);
    EXPECT_EQ(Send("DELETE", "/codes/abc", {}, admin_.access).status, 404);
    EXPECT_EQ(Send("DELETE", "/codes/99999999999999", {}, admin_.access).status, 404);
    ASSERT_EQ(Send("POST", "/codes", kValidCode, admin_.access).status, 201);
    EXPECT_EQ(Send("DELETE", "/codes/1", {}, admin_.access).status, 200);
    EXPECT_EQ(Send("DELETE", "/codes/1", {}, admin_.access).status, 404);
}

// Each path's methods, as 405 lists them; HEAD is answered wherever GET is. A route added to the
// table needs a row here (the test says so), which pins what its neighbours answer too.
TEST_F(ApiHandlerTest, EachPathAnswersItsMethodsAndNamesThemIn405) {
    struct Case {
        const char* target;
        const char* allow;
    };
    const std::vector<Case> cases{
        {"/healthz", "GET, HEAD"},           {"/sessions", "POST"},
        {"/sessions/1", "PATCH, DELETE"},    {"/codes", "GET, HEAD, POST"},
        {"/codes/1", "PATCH, DELETE"},       {"/codes?live=1", "GET, HEAD, POST"},
        {"/sessions/-1?x", "PATCH, DELETE"},
    };
    // Holds views, not copies, which works because the targets are string literals and outlive the
    // set.
    std::set<std::string_view> covered;
    for (const Case& c : cases) {
        covered.insert(server::TargetPath(c.target));
    }
    for (const server::Route& route : server::ApiHandler::Routes()) {
        if (route.part == server::Part::Core) {
            // Turns a pattern into a path that can be compared with the rows: /codes/{id} becomes
            // /codes/1.
            const std::string path =
                std::regex_replace(std::string(route.pattern), std::regex("\\{id\\}"), "1");
            EXPECT_TRUE(covered.contains(path)) << route.pattern << " has no case here";
        }
    }
    // The lower-case "get" is there because HTTP method names are case-sensitive: it is one more
    // unknown method and gets 405.
    const std::vector<std::string> methods{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "get"};
    for (const Case& c : cases) {
        for (const std::string& method : methods) {
            SCOPED_TRACE(method + " " + c.target);
            const auto reply = Send(method, c.target);
            // Wraps the list so that every name has a space before it and a comma after it: "GET,
            // HEAD" becomes ", GET, HEAD,", in which " HEAD," is found. A method can then match
            // only as a whole name, also at either end of the list.
            const bool allowed =
                (", " + std::string(c.allow) + ",").find(" " + method + ",") != std::string::npos;
            // These requests carry neither token nor body, so an allowed method may still be
            // refused for that; what counts is that a route was found, hence neither 404 nor 405.
            if (allowed) {
                EXPECT_NE(reply.status, 405) << reply.Body();
                EXPECT_NE(reply.status, 404) << reply.Body();
                continue;
            }
            EXPECT_EQ(reply.status, 405) << reply.Body();
            EXPECT_EQ(reply.Header("Allow"), c.allow);
            EXPECT_EQ(Body(reply)["messages"][0], "Method not allowed on this resource");
        }
    }
}

TEST_F(ApiHandlerTest, HeadIsAnsweredAsGet) {
    admin_ = Login("admin", "admin-pw");
    ASSERT_EQ(Send("POST", "/codes", kValidCode, admin_.access).status, 201);
    struct Case {
        const char* target;
        std::string token;
    };
    // The row for /codes without a token makes sure that a refusal, too, is the same for HEAD and
    // GET.
    const std::vector<Case> cases{
        {"/healthz", {}}, {"/codes", admin_.access}, {"/codes", {}}, {"/codes?x=1", admin_.access}};
    for (const Case& c : cases) {
        const auto get = Send("GET", c.target, {}, c.token);
        const auto head = Send("HEAD", c.target, {}, c.token);
        EXPECT_EQ(head.status, get.status) << c.target;
        EXPECT_EQ(head.Body(), get.Body())
            << c.target << ": the connection leaves the body out, not the handler";
        EXPECT_EQ(head.Header("ETag"), get.Header("ETag")) << c.target;
    }
}

// Paths no route has, and those of parts this handler does not serve (feeds, push, events, the page).
TEST_F(ApiHandlerTest, PathsWithoutARouteGet404WhateverTheMethod) {
    admin_ = Login("admin", "admin-pw");
    // Near misses of real routes: a trailing slash, an extra segment, another case, no leading
    // slash, and ids with a sign, a space or too many digits.
    const std::vector<std::string> targets{
        "/nowhere",
        "/codes/abc",
        "/codes/",
        "/codes/1/2",
        "/codes/+1",
        "/codes/ 1",
        "/codes/99999999999999",
        "/sessions/not-a-number",
        "/sessions/",
        "/Codes",
        "codes",
        "",
        "/feed.json",
        "/feed.atom",
        "/push/send",
        "/events",
        "/",
        "/index.html",
    };
    for (const std::string& target : targets) {
        for (const char* method : {"GET", "HEAD", "POST", "PATCH", "DELETE"}) {
            // Sent as an admin with a valid body, so that neither missing rights nor bad input can
            // be the reason for the answer. Allow must stay empty, since that header belongs to
            // 405, where the path exists.
            const auto reply = Send(method, target, kValidCode, admin_.access);
            EXPECT_EQ(reply.status, 404) << method << " " << target << ": " << reply.Body();
            EXPECT_EQ(reply.Header("Allow"), "") << method << " " << target;
        }
    }
}

// The role of a route is checked before anything else about the request: a caller without it
// learns nothing of the body's rules or of which ids exist.
TEST_F(ApiHandlerTest, EveryRouteForAccountsChecksTheRoleBeforeTheBody) {
    const Tokens reader = Login("reader", "reader-pw");
    int checked = 0;
    for (const server::Route& route : server::ApiHandler::Routes()) {
        if (route.access != server::Access::Reader && route.access != server::Access::Admin) {
            continue;
        }
        // The id fits a 32-bit integer, so the route matches, but no such code exists. If ids were
        // looked up before roles, a reader would get 404 here instead of 403.
        const std::string target =
            std::regex_replace(std::string(route.pattern), std::regex("\\{id\\}"), "2000000000");
        const std::string method(route.method);
        // Three callers with the same broken body: no token and an unknown token both get 401, a
        // reader gets 403 on admin routes. On GET /codes the reader gets 200, as the body plays no
        // part there.
        EXPECT_EQ(Send(method, target, "{ not json").status, 401) << method << " " << target;
        EXPECT_EQ(Send(method, target, "{ not json", "no-such-token").status, 401) << method << " " << target;
        const int asReader = Send(method, target, "{ not json", reader.access).status;
        EXPECT_EQ(asReader, route.access == server::Access::Admin ? 403 : 200) << method << " " << target;
        ++checked;
    }
    EXPECT_EQ(checked, 4) << "GET and POST /codes, PATCH and DELETE /codes/{id} need a role; which else?";
}

// The bare token and the one after "Bearer " are equal. The word alone is no token, and one extra
// character at the end makes the token unknown, so it is compared in full and not as a prefix.
TEST_F(ApiHandlerTest, BearerPrefixIsAcceptedToo) {
    const Tokens reader = Login("reader", "reader-pw");
    EXPECT_EQ(Send("GET", "/codes", {}, "Bearer " + reader.access).status, 200);
    EXPECT_EQ(Send("GET", "/codes", {}, "Bearer").status, 401);
    EXPECT_EQ(Send("GET", "/codes", {}, "Bearer " + reader.access + "x").status, 401);
}

}  // namespace

namespace {

// The handler answers from its cached list, so after a mix of additions, a change and removals
// that list could drift from the store. Deleting 4 and then 1 takes a code from the middle and one
// from the front, which leaves ids 2, 3 and 5; both the bytes and the tag must equal a fresh
// encoding.
TEST_F(ApiHandlerTest, ListAfterChangesIsByteForByteAFreshReadOfTheStore) {
    admin_ = Login("admin", "admin-pw");
    for (int i = 0; i < 5; ++i) {
        auto body = json::parse(kValidCode);
        body["code"] = "ABCDE-FGHIJ-KLMNO-PQRST-UVWX" + std::to_string(i);
        ASSERT_EQ(Send("POST", "/codes", body.dump(), admin_.access).status, 201);
    }
    ASSERT_EQ(Send("PATCH", "/codes/2", R"({"reward":"5 Golden Keys","expiry":"01/01/2030"})", admin_.access)
                  .status,
              200);
    ASSERT_EQ(Send("DELETE", "/codes/4", {}, admin_.access).status, 200);
    ASSERT_EQ(Send("DELETE", "/codes/1", {}, admin_.access).status, 200);
    const auto reply = Send("GET", "/codes", {}, admin_.access);
    const auto fresh = server::EncodedCodeList::Encode(store_->ListCodes().value());
    EXPECT_EQ(reply.Body(), fresh.body);
    EXPECT_EQ(reply.Header("ETag"), fresh.etag);
    EXPECT_EQ(Body(reply)["data"]["shiftCodes"].size(), 3u);
}

}  // namespace

namespace {

// Sign-ins past the limits, step by step: which (account, address) pair asks, with the right
// password or not, after how much time, and what it gets.
TEST_F(ApiHandlerTest, SignInLimitsHoldPerAccountAndAddressPair) {
    server::SignInLimits limits;
    limits.failures = 3;
    limits.failureWindow = 60s;
    limits.sessions = 4;
    limits.sessionWindow = 60s;
    // Replaces the fixture's handler with one that has small limits, on the same store, sessions
    // and cache. The sign-ins below are the first it sees.
    handler_ = std::make_unique<server::ApiHandler>(*store_, clock_, *sessions_, *cache_, nullptr, limits);

    // One sign-in. The time in after is counted from the step before, not from the start, so the
    // steps depend on their order and inserting one shifts all that follow.
    struct Step {
        common::TimeSpan after;
        const char* account;
        const char* address;
        bool rightPassword;
        int status;
        const char* retryAfter;  // "" for none
    };
    // In seconds from the start: the failures at 0 block the pair until 60, so the wait is 60 at
    // first and 40 at 20. At 60 the pair signs in four times, which uses up its sessions until
    // 120; hence a wait of 60, then of 30 at 90, and success at 120. Once the session limit is
    // reached a wrong password also gets 429 and not 401.
    const std::vector<Step> steps{
        {0s, "reader", "10.0.0.1", false, 401, ""},
        {0s, "reader", "10.0.0.1", false, 401, ""},
        {0s, "reader", "10.0.0.1", false, 401, ""},
        // Past the limit even the right password is refused, without a check.
        {0s, "reader", "10.0.0.1", true, 429, "60"},
        {20s, "reader", "10.0.0.1", true, 429, "40"},
        // Neither the address alone nor the account alone is held off.
        {0s, "reader", "10.0.0.2", true, 201, ""},
        {0s, "admin", "10.0.0.1", true, 201, ""},
        {0s, "nobody", "10.0.0.1", false, 401, ""},
        // The window has passed: the right password works again, and clears the count.
        {40s, "reader", "10.0.0.1", true, 201, ""},
        {0s, "reader", "10.0.0.1", false, 401, ""},
        {0s, "reader", "10.0.0.1", false, 401, ""},
        {0s, "reader", "10.0.0.1", true, 201, ""},
        // New sessions have a limit of their own (4 a minute here); the two 201s above count.
        {0s, "reader", "10.0.0.1", true, 201, ""},
        {0s, "reader", "10.0.0.1", true, 201, ""},
        {0s, "reader", "10.0.0.1", true, 429, "60"},
        {0s, "reader", "10.0.0.1", false, 429, "60"},
        {0s, "reader", "10.0.0.3", true, 201, ""},
        {30s, "reader", "10.0.0.1", true, 429, "30"},
        {30s, "reader", "10.0.0.1", true, 201, ""},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        clock_.Advance(step.after);
        const std::string password = std::string(step.account) + (step.rightPassword ? "-pw" : "-wrong");
        const auto reply =
            Send("POST", "/sessions", json{{"username", step.account}, {"password", password}}.dump(), {}, {},
                 step.address);
        EXPECT_EQ(reply.status, step.status) << "step " << i << ": " << reply.Body();
        // An absent header reads as an empty string, so the rows with "" also check that no
        // Retry-After is sent.
        EXPECT_EQ(reply.Header("Retry-After"), step.retryAfter) << "step " << i;
        if (reply.status == 429) {
            EXPECT_EQ(Body(reply)["statusCode"], 429) << "step " << i;
            EXPECT_FALSE(Body(reply)["success"].get<bool>()) << "step " << i;
        }
    }
}

TEST(PairRateLimitTest, AFullTableHoldsOffNewPairsUntilWindowsExpire) {
    const auto start = *common::ParseDateText("01/06/2025 12:00:00");
    // One use per pair in 10 seconds, and room for two pairs. Pair a starts at 0 and b at 5, so at
    // 5 the table is full: c is told to wait a whole window of 10, while a, which has an entry, is
    // told the 5 it has left. At 10 the entry of a has run out and c takes its place; b still has
    // 5 to go.
    server::PairRateLimit limit(1, 10s, /*maxPairs=*/2);
    EXPECT_EQ(limit.Take("a", "x", start), 0s);
    EXPECT_EQ(limit.Take("b", "x", start + 5s), 0s);
    EXPECT_EQ(limit.Take("c", "x", start + 5s), 10s) << "no room for a third pair";
    EXPECT_EQ(limit.Take("a", "x", start + 5s), 5s);
    // The first window has gone: its slot is free again.
    EXPECT_EQ(limit.Take("c", "x", start + 10s), 0s);
    EXPECT_EQ(limit.Take("b", "x", start + 10s), 5s);
    // Returns the one use b had taken, so b may go again at once although its window has not
    // ended.
    limit.GiveBack("b", "x");
    EXPECT_EQ(limit.Take("b", "x", start + 10s), 0s);
}

}  // namespace

namespace {

// The lane is worked out from the method and target alone, with no handler and before any token is
// looked at. Requests that end in 404 or 405 stay in AtOnce, as they need neither a password check
// nor a write. A query after the path makes no difference.
TEST(ApiHandlerLaneTest, PasswordChecksAndChangesLeaveTheIoThreads) {
    using Lane = server::ApiHandler::Lane;
    struct Case {
        const char* method;
        const char* target;
        Lane lane;
    };
    const std::vector<Case> cases{
        {"GET", "/codes", Lane::AtOnce},
        {"GET", "/codes?x=1", Lane::AtOnce},
        {"HEAD", "/codes", Lane::AtOnce},
        {"POST", "/sessions", Lane::Password},
        {"POST", "/sessions?again", Lane::Password},
        {"PATCH", "/sessions/7", Lane::Write},
        {"DELETE", "/sessions/-1", Lane::Write},
        {"POST", "/codes", Lane::Write},
        {"PATCH", "/codes/3", Lane::Write},
        {"DELETE", "/codes/3", Lane::Write},
        {"GET", "/sessions", Lane::AtOnce},  // 405 at once
        {"GET", "/nowhere", Lane::AtOnce},
        {"DELETE", "/codes/x", Lane::AtOnce},  // 404 at once
        {"POST", "/push/send", Lane::AtOnce},  // waits for the broker without holding a thread
        {"GET", "/feed.json?game=bl3", Lane::AtOnce},
    };
    for (const auto& c : cases) {
        server::ApiRequest request;
        request.method = c.method;
        request.target = c.target;
        EXPECT_EQ(server::ApiHandler::LaneOf(request), c.lane) << c.method << " " << c.target;
    }
}

// A valid code body with an extra member nested so that the whole body is `depth` deep.
std::string CodeNested(int depth) {
    // The closing brace is taken off so that another member can follow, and is put back at the
    // end.
    std::string body = kValidCode;
    body.pop_back();
    // The outer object is one level itself, so the arrays supply the rest: a depth of 16 is the
    // object plus 15 nested arrays. depth must be at least 1, since 0 would make -1 and wrap to a
    // huge size.
    const auto inner = static_cast<std::size_t>(depth - 1);
    return body + R"(,"extra":)" + std::string(inner, '[') + std::string(inner, ']') + "}";
}

TEST_F(ApiHandlerTest, DeepBodiesAreRefusedWithoutHarm) {
    admin_ = Login("admin", "admin-pw");
    // Exactly at the limit the body is accepted, and the unknown member "extra" is no obstacle.
    // This is the one code the count at the end expects.
    const auto atLimit = Send("POST", "/codes", CodeNested(server::kMaxJsonDepth), admin_.access);
    EXPECT_EQ(atLimit.status, 201) << atLimit.Body();
    struct Case {
        const char* method;
        const char* path;
        std::string body;
    };
    // Far past the limit, where code that calls itself once per level could run out of stack. The
    // first case below is only one level too deep and fixes the limit itself.
    const std::string deep = std::string(30'000, '[') + std::string(30'000, ']');
    // Covers each route that reads a body. The sign-in row has the right password and its deep
    // part in a member nobody asks for, so the depth must be refused for the body as a whole and
    // before the credentials count.
    const std::vector<Case> cases{
        {"POST", "/codes", CodeNested(server::kMaxJsonDepth + 1)},
        {"POST", "/codes", R"({"code":)" + deep + "}"},
        {"PATCH", "/codes/1", R"({"reward":)" + deep + "}"},
        {"POST", "/sessions", R"({"username":"admin","password":"admin-pw","x":)" + deep + "}"},
        {"PATCH", "/sessions/1", R"({"refresh_token":)" + deep + "}"},
    };
    for (const auto& c : cases) {
        const auto reply = Send(c.method, c.path, c.body, admin_.access);
        EXPECT_EQ(reply.status, 400) << c.method << " " << c.path;
        const std::string message = Body(reply)["messages"][0];
        EXPECT_NE(message.find("deeper than 16 levels"), std::string::npos) << message;
    }
    EXPECT_EQ(Body(Send("GET", "/codes", {}, admin_.access))["data"]["shiftCodes"].size(), 1u);
}

TEST_F(ApiHandlerTest, ANameWithAControlCharacterSignsNobodyIn) {
    // The first name needs its explicit length of 7: built from a plain C string it would end at
    // the zero byte and be "admin", which signs in with this password. The answer has to be 400
    // naming the field, not 401, so the name is refused as input and neither trimmed nor looked
    // up.
    for (const std::string& name : {std::string("admin\0x", 7), std::string("admin\n"),
                                    std::string("admin\xe2\x80\xae"), std::string("admin\xc2\x9b")}) {
        const auto reply =
            Send("POST", "/sessions", json{{"username", name}, {"password", "admin-pw"}}.dump());
        EXPECT_EQ(reply.status, 400) << reply.Body();
        EXPECT_NE(Body(reply)["messages"][0].get<std::string>().find("\"username\""), std::string::npos);
    }
    const auto bidi = json::parse(kValidCode);
    for (const char* member : {"reward", "platform"}) {
        admin_ = Login("admin", "admin-pw");
        auto body = bidi;
        // The text is split in two because a hex escape takes in every hex digit that follows:
        // written together, \xa6 and the 5 would be read as one escape that is too large for a
        // character.
        body[member] =
            "Keys\xe2\x81\xa6"
            "5";
        EXPECT_EQ(Send("POST", "/codes", body.dump(), admin_.access).status, 400) << member;
    }
}

}  // namespace
