// The client against a scripted server: the replies the real service never gives (error statuses,
// 401 loops, broken bodies, escaped slashes, hangs), and exact requests and log lines.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <map>

#include "ClientFixture.h"
#include "support/ScriptedHttpServer.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using namespace std::chrono_literals;

// The time the client believes it is in these tests; expiry times are written as offsets from it,
// so no result depends on the real date. The text is read day first: 14 days later is expected as
// 15/03/2022. It is defined above kTwoCodes and the fixture because namespace-scope objects in one
// file are initialized in order.
const common::DateTime kNow = *common::ParseDateText("01/03/2022 12:00:00");

// JSON lets a slash inside a string be written plain or as a backslash and a slash, and both mean
// the same text. Escaped sends 01/03/2022 as 01\/03\/2022, which the client must store without the
// backslashes.
enum class Slashes { Plain, Escaped };

std::string DateJson(common::DateTime time, Slashes slashes) {
    std::string text = common::FormatDateText(time);
    if (slashes == Slashes::Escaped) {
        std::string escaped;
        for (char c : text) {
            if (c == '/') {
                escaped += "\\/";
            } else {
                escaped += c;
            }
        }
        text = escaped;
    }
    return "\"" + text + "\"";
}

// Builds the reply to a login or a refresh. The refresh token is derived from the access token, so
// "t-42" comes with "r-t-42" and a test can tell the two apart. DateJson already adds the quotes
// around the dates, so the format has none there, and the doubled braces are fmt's way to write a
// literal brace. The token goes in unescaped and must not need JSON escaping.
std::string SessionBody(int id, const std::string& token, common::DateTime access, common::DateTime refresh,
                        Slashes slashes = Slashes::Escaped) {
    return fmt::format(
        R"({{"statusCode":201,"success":true,"messages":["Session created"],"data":{{"session_id":{},)"
        R"("access_token":"{}","access_token_expiry":{},"refresh_token":"r-{}","refresh_token_expiry":{}}}}})",
        id, token, DateJson(access, slashes), token, DateJson(refresh, slashes));
}

// The messages argument is raw JSON, brackets included, so "[]" gives an empty list. The default
// id is the one GiveLiveSession stores.
std::string DeleteBody(bool success, const std::string& messages = R"(["Session deleted"])", int id = 7) {
    return fmt::format(R"({{"statusCode":200,"success":{},"messages":{},"data":{{"session_id":{}}}}})",
                       success ? "true" : "false", messages, id);
}

// The expiry is raw JSON as well, so a caller passes its own quotes: "null" without them makes a
// code that never expires, and a quoted text that is no date makes a broken one. The default needs
// a doubled backslash because it is an ordinary literal, while the raw strings below keep a single
// one.
std::string CodeJson(int id, const std::string& code,
                     const std::string& expiry = "\"05\\/03\\/2022 18:00:00\"") {
    return fmt::format(
        R"({{"id":{},"code":"{}","reward":"5 Golden Keys","platform":"Universal","game":"Borderlands 3",)"
        R"("discovery":"01\/03\/2022 10:00:00","expiry":{}}})",
        id, code, expiry);
}

// Joins the elements as they are, without checking them, so a test can put an incomplete or
// mistyped code at a chosen position in an otherwise good list.
std::string CodesBody(const std::vector<std::string>& codes) {
    std::string joined;
    for (const auto& code : codes) {
        joined += (joined.empty() ? "" : ",") + code;
    }
    return R"({"statusCode":200,"success":true,"messages":[],"data":{"shiftCodes":[)" + joined + "]}}";
}

// The ids run downwards, 17 before 3, so a client that sorted the list by id would fail the tests
// that expect reply order. The second code has a null expiry and covers the code that never
// expires.
const std::string kTwoCodes = CodesBody(
    {CodeJson(17, "AAAAA-AAAAA-AAAAA-AAAAA-AAAAA"), CodeJson(3, "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB", "null")});

// GoogleTest builds a new fixture for each TEST_F, so the server's queue, its request history and
// the saved data start fresh there. They do not start fresh between the cases of a loop inside one
// test, which is why such loops reset state or remember a request count.
class KeyfinchAPIScriptedTest : public ClientFixture {
protected:
    KeyfinchAPIScriptedTest() {
        PointAt(server.BaseUrl());
        api->utcNow = [] { return kNow; };
    }

    // A live session 7 with token "t-7".
    void GiveLiveSession() {
        // The access token has 20 minutes left, well past the one minute that ValidateSession
        // demands, so an operation started after this sends its own request first. Without it a
        // login would take the first queued reply.
        saved.session_id = 7;
        saved.access_token = "t-7";
        saved.refresh_token = "r-7";
        saved.access_token_expiry = common::FormatDateText(kNow + 20min);
        saved.refresh_token_expiry = common::FormatDateText(kNow + 14 * 24h);
    }

    // Lists what the server has received since it was built, oldest first, as "GET /codes".
    // Nothing here clears that history, so a loop has to skip the requests of its earlier rounds.
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& request : server.Requests()) {
            targets.push_back(request.method + " " + request.target);
        }
        return targets;
    }

    ScriptedHttpServer server;
};

// No session is stored at the start, so the fetch has to log in first and takes the first queued
// reply for that. The second reply answers the list request, which must already carry the new
// token.
TEST_F(KeyfinchAPIScriptedTest, FirstFetchCreatesTheSessionThenFillsTheListInReplyOrder) {
    server.Queue(ScriptedReply::Json(201, SessionBody(42, "t-42", kNow + 20min, kNow + 14 * 24h)));
    server.Queue(ScriptedReply::Json(200, kTwoCodes));

    ASSERT_TRUE(RunToEnd(api->GetShiftCodes()));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/sessions");
    EXPECT_EQ(requests[0].body, R"({"username":"reader","password":"reader-password"})");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    // An empty optional means the header was not sent at all, which is different from a header
    // with an empty value. A login has no token to send yet.
    EXPECT_EQ(requests[0].Header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/codes");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].Header("Authorization"), "t-42");

    EXPECT_EQ(saved.session_id, 42);
    EXPECT_EQ(saved.access_token, "t-42");
    EXPECT_EQ(saved.refresh_token, "r-t-42");
    EXPECT_EQ(saved.access_token_expiry, "01/03/2022 12:20:00");
    EXPECT_EQ(saved.refresh_token_expiry, "15/03/2022 12:00:00");
    // The new session is what gets saved; taking in the code list adds no second save.
    ASSERT_EQ(host.saves.size(), 1u);
    EXPECT_EQ(host.saves[0].session_id, 42);

    ASSERT_EQ(host.shiftCodes.size(), 2u);
    EXPECT_EQ(host.shiftCodes[0]->ID(), "17");
    EXPECT_EQ(host.shiftCodes[0]->Code(), "AAAAA-AAAAA-AAAAA-AAAAA-AAAAA");
    EXPECT_EQ(common::FormatDateText(host.shiftCodes[0]->DiscoveryDateTime()), "01/03/2022 10:00:00");
    EXPECT_EQ(common::FormatDateText(host.shiftCodes[0]->ExpiryDateTime()), "05/03/2022 18:00:00");
    EXPECT_EQ(host.shiftCodes[1]->ID(), "3");
    EXPECT_TRUE(host.shiftCodes[1]->NeverExpires());
    // With braces this is a vector of one element with the value 2, not of two elements: the list
    // was displayed once, with two codes.
    EXPECT_EQ(host.displayedCodes, std::vector<std::size_t>{2});
    EXPECT_FALSE(host.loadingPanel);
    EXPECT_FALSE(api->requestInProgress);
    EXPECT_EQ(api->retryCount, 0);

    // The whole log is compared, in order, so a line added anywhere on this path breaks the test.
    // LinesAmong is the looser check where other lines may come between.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "Session doesn't exist, starting coroutine to create session...",
                               "Running PostSession() coroutine...",
                               "New session created",
                               "Access token expires in 20 minutes",
                               "Refresh token expires in 14 days",
                               "GET request for shift codes completed, codes found have been added",
                           }));
}

TEST_F(KeyfinchAPIScriptedTest, LoggedLifetimesRoundHalvesToEven) {
    struct Case {
        std::chrono::seconds access;
        std::chrono::hours refresh;
        std::string accessLine;
        std::string refreshLine;
    };
    const Case cases[] = {
        {90s, 36h, "Access token expires in 2 minutes", "Refresh token expires in 2 days"},
        {150s, 60h, "Access token expires in 2 minutes", "Refresh token expires in 2 days"},
        {151s, 61h, "Access token expires in 3 minutes", "Refresh token expires in 3 days"},
        {-90s, -36h, "Access token expires in -2 minutes", "Refresh token expires in -2 days"},
    };
    // PostSession is started directly instead of through ValidateSession, so the session left by
    // the round before is not looked at. That lets the last case log a token that has already
    // expired without setting off a deletion.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accessLine);
        log.ClearLines();
        server.Queue(ScriptedReply::Json(201, SessionBody(1, "t", kNow + c.access, kNow + c.refresh)));
        ASSERT_TRUE(RunToEnd(api->PostSession()));
        EXPECT_TRUE(Logged(c.accessLine));
        EXPECT_TRUE(Logged(c.refreshLine));
    }
}

// A token counts as valid when its expiry is more than a minute ahead: 61 s passes, exactly 60 s
// does not. The access token is judged first, so the "live" case sends nothing although its
// refresh token is past. Otherwise a valid refresh token leads to a PATCH, and an expired one to a
// DELETE followed by a new login. A date that is empty or cannot be read counts as expired.
TEST_F(KeyfinchAPIScriptedTest, ValidateSessionActsOnTheStateOfTheStoredSession) {
    struct Case {
        std::string name;
        std::string accessExpiry;
        std::string refreshExpiry;
        std::vector<std::string> requests;
        std::vector<std::string> lines;
    };
    const std::string valid = "Access token is valid, ValidateSession yield break... ";
    const std::string patch = "Refresh token is valid, starting coroutine to patch current session";
    const std::vector<std::string> dead = {
        "Refresh token has expired, starting coroutine to delete current session...",
        "Current session deleted, starting coroutine to create session...",
        "Yield breaking from ValidateSession..."};
    // Generic because the offsets have different types, seconds and hours, and each converts when
    // it is added to kNow.
    const auto at = [](auto offset) { return common::FormatDateText(kNow + offset); };
    const std::vector<Case> cases{
        {"live", at(61s), at(-1s), {}, {valid}},
        {"access within a minute", at(30s), at(24h), {"PATCH /sessions/7"}, {patch}},
        {"access exactly a minute ahead", at(60s), at(24h), {"PATCH /sessions/7"}, {patch}},
        {"access unreadable", "soon", at(24h), {"PATCH /sessions/7"}, {patch}},
        {"access empty", "", at(24h), {"PATCH /sessions/7"}, {patch}},
        {"both past", at(-1h), at(-1s), {"DELETE /sessions/7", "POST /sessions"}, dead},
        {"both exactly a minute ahead", at(60s), at(60s), {"DELETE /sessions/7", "POST /sessions"}, dead},
        {"refresh unreadable", at(-1h), "2022-03-15", {"DELETE /sessions/7", "POST /sessions"}, dead},
    };
    // A handler fits better than a queue here, since the cases send zero, one or two requests and
    // an unused reply would be left over for the next case.
    server.SetHandler([](const RecordedRequest& request) {
        if (request.method == "PATCH") {
            return ScriptedReply::Json(200, SessionBody(0, "t-8", kNow + 20min, kNow + 24h));
        }
        if (request.method == "DELETE") {
            return ScriptedReply::Json(200, DeleteBody(true));
        }
        return ScriptedReply::Json(201, SessionBody(9, "t-9", kNow + 20min, kNow + 24h));
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.RequestCount();
        log.ClearLines();
        // The cases change the stored session, some replacing session 7 by session 9, so it is put
        // back first. The two expiry texts must be set after this call, which would overwrite
        // them.
        GiveLiveSession();
        saved.access_token_expiry = c.accessExpiry;
        saved.refresh_token_expiry = c.refreshExpiry;

        ASSERT_TRUE(RunToEnd(api->ValidateSession()));

        const auto targets = Targets();
        EXPECT_EQ(std::vector<std::string>(targets.begin() + static_cast<long>(before), targets.end()),
                  c.requests);
        // Looks for the lines of all three outcomes, not just those the case expects, so a line
        // from a wrong branch makes the comparison fail too.
        std::vector<std::string> wanted = {valid, patch};
        wanted.insert(wanted.end(), dead.begin(), dead.end());
        EXPECT_EQ(LinesAmong(wanted), c.lines);
    }
}

// With 30 s left the access token is inside the one-minute margin, so validation refreshes the
// session. The reply names session 99 on purpose: the client must ignore that id and keep 7, while
// it takes over both tokens and both expiry texts. The request itself still carries the old access
// token.
TEST_F(KeyfinchAPIScriptedTest, RefreshKeepsTheSessionIdAndReplacesTheFourTexts) {
    GiveLiveSession();
    saved.access_token_expiry = common::FormatDateText(kNow + 30s);
    server.Queue(ScriptedReply::Json(200, SessionBody(99, "t-8", kNow + 20min, kNow + 14 * 24h)));

    ASSERT_TRUE(RunToEnd(api->ValidateSession()));

    const auto request = server.Requests().at(0);
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.target, "/sessions/7");
    EXPECT_EQ(request.body, R"({"refresh_token":"r-7"})");
    EXPECT_EQ(request.Header("Authorization"), "t-7");
    EXPECT_EQ(saved.session_id, 7);
    EXPECT_EQ(saved.access_token, "t-8");
    EXPECT_EQ(saved.refresh_token, "r-t-8");
    EXPECT_EQ(saved.access_token_expiry, "01/03/2022 12:20:00");
    EXPECT_EQ(saved.refresh_token_expiry, "15/03/2022 12:00:00");
    EXPECT_EQ(host.saves.size(), 1u);
    EXPECT_EQ(LinesAmong({"Patching session...", "Session has been patched...",
                          "New access token expires in 20 minutes", "New refresh token expires in 14 days"}),
              (std::vector<std::string>{"Patching session...", "Session has been patched...",
                                        "New access token expires in 20 minutes",
                                        "New refresh token expires in 14 days"}));
}

// A deletion that succeeds clears the id and all four texts, then saves once. The saved copy is
// checked as well as the live data, because saving before clearing would bring the dead session
// back at the next start.
TEST_F(KeyfinchAPIScriptedTest, DeletionAnsweredWithSuccessForgetsTheSession) {
    GiveLiveSession();
    server.Queue(ScriptedReply::Json(200, DeleteBody(true)));

    ASSERT_TRUE(RunToEnd(api->DeleteSession()));

    const auto request = server.Requests().at(0);
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.target, "/sessions/7");
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Header("Authorization"), "t-7");
    EXPECT_EQ(saved.session_id, -1);
    EXPECT_EQ(saved.access_token, "");
    EXPECT_EQ(saved.refresh_token, "");
    EXPECT_EQ(saved.access_token_expiry, "");
    EXPECT_EQ(saved.refresh_token_expiry, "");
    ASSERT_EQ(host.saves.size(), 1u);
    EXPECT_EQ(host.saves[0].session_id, -1);
    EXPECT_EQ(host.saves[0].access_token, "");
    // These texts are compared character by character, spacing and spelling included. The reply's
    // fields are logged first and the outcome last.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"statusCode200", "success = true", "Messages = \"Session deleted\"",
                                        "session_id = 7", "Sucessfully deleted session"}));
}

// The status is 200 but the reply says success is false. That is a finished exchange and not a
// failed attempt: nothing is counted or tried again, and the whole saved data, compared with a
// copy taken before, stays as it was.
TEST_F(KeyfinchAPIScriptedTest, DeletionAnsweredWithoutSuccessChangesNothing) {
    GiveLiveSession();
    const SavedData before = saved;
    server.Queue(ScriptedReply::Json(200, DeleteBody(false, "[]")));

    ASSERT_TRUE(RunToEnd(api->DeleteSession()));

    EXPECT_EQ(saved, before);
    EXPECT_TRUE(host.saves.empty());
    EXPECT_EQ(api->retryCount, 0);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"statusCode200", "success = false",
                                                     "Messages = ", "session_id = 7"}));
}

// ValidateSession goes by the expiry date, not by the token text, so an empty token with a good
// date sends no session request. The header must then be present and empty; an absent header would
// compare unequal to the empty string.
TEST_F(KeyfinchAPIScriptedTest, EmptyTokenIsSentAsAnEmptyAuthorizationHeader) {
    GiveLiveSession();
    saved.access_token = "";
    server.Queue(ScriptedReply::Json(200, kTwoCodes));
    ASSERT_TRUE(RunToEnd(api->GetShiftCodes()));
    EXPECT_EQ(server.Requests().at(0).Header("Authorization"), "");
}

// One failed fetch of each kind: counted, list and screen untouched, loading panel left on, the
// slot freed, and the same request again after retryDelay, whose success then replaces the list.
TEST_F(KeyfinchAPIScriptedTest, FailedFetchIsCountedAndRetriedAfterTheDelay) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        std::string line;
    };
    // The first two cases fail on the status, the others on the reply's content. One bad element
    // rejects the whole list: in "wrong type" the first code is good and the second has a text as
    // its id, so the message points at index 1 and nothing of the list is used.
    const std::vector<Case> cases{
        {"server error", ScriptedReply::Json(500, R"({"statusCode":500})"), "GetShiftCodes failed: HTTP 500"},
        {"bad gateway", ScriptedReply::Json(502, "{}"), "GetShiftCodes failed: HTTP 502"},
        {"not JSON", ScriptedReply::Json(200, "<html>"),
         "GetShiftCodes reply not usable: reply is not valid JSON"},
        {"member missing", ScriptedReply::Json(200, CodesBody({R"({"id":1})"})),
         R"(GetShiftCodes reply not usable: "shiftCodes" [0] / "expiry" is missing)"},
        {"wrong type", ScriptedReply::Json(200, CodesBody({CodeJson(1, "A"), R"({"id":"2","expiry":null})"})),
         R"(GetShiftCodes reply not usable: "shiftCodes" [1] / "id" has type string, expected integer)"},
        {"bad date", ScriptedReply::Json(200, CodesBody({CodeJson(1, "A", R"("5 March 2022")")})),
         R"(GetShiftCodes reply not usable: "shiftCodes" [0] / "expiry" is not a date of the form dd/MM/yyyy HH:mm:ss: "5 March 2022")"},
        {"no data", ScriptedReply::Json(200, R"({"success":true})"),
         R"(GetShiftCodes reply not usable: "data" is missing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GiveLiveSession();
        GiveOldList();
        log.ClearLines();
        // The counters run on from the case before, and the hook below depends on loadingShown
        // starting at 0.
        host.displays = 0;
        host.loadingShown = 0;
        const std::size_t before = server.RequestCount();
        server.Queue(c.reply);
        server.Queue(ScriptedReply::Json(200, kTwoCodes));
        double failedAt = -1;
        double retriedAt = -1;
        // Each attempt shows the loading panel when it goes out, so the second showing marks the
        // moment of the retry in scene time.
        host.onShowLoadingPanel = [&] {
            if (host.loadingShown == 2) {
                retriedAt = scene.GetClock().Time();
            }
        };

        const engine::TaskHandle first = api->StartTask(api->GetShiftCodes());
        // Stops between the failure and the retry. The delay is counted in scene time, which moves
        // when a frame runs, so the checks below can take as long as they like without the retry
        // going out.
        ASSERT_TRUE(RunUntil([&] { return api->retryCount == 1; }));
        failedAt = scene.GetClock().Time();
        EXPECT_FALSE(api->requestInProgress);
        EXPECT_EQ(host.shiftCodes.size(), 1u);
        EXPECT_EQ(host.shiftCodes.front(), old);
        EXPECT_EQ(host.displays, 0);
        EXPECT_TRUE(host.loadingPanel);
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(c.line)) << ::testing::PrintToString(log.Lines());
        }
        EXPECT_FALSE(first.Done());  // a waiting caller resumes only after the delay

        ASSERT_TRUE(RunUntilQuiet());
        EXPECT_TRUE(first.Done());
        // The small tolerance is for the rounding that adds up when scene time is summed from
        // frames of 1/60 s.
        EXPECT_GE(retriedAt - failedAt, api->retryDelay - 1e-6);
        EXPECT_EQ(server.RequestCount() - before, 2u);
        EXPECT_EQ(host.shiftCodes.size(), 2u);
        EXPECT_EQ(host.displays, 1);
        EXPECT_FALSE(host.loadingPanel);
        EXPECT_EQ(api->retryCount, 0);
    }
}

// The stall limit is lowered so that the hanging attempt ends well within the 20 seconds of real
// time that RunUntil allows. It has to be set before the fetch starts. A stall must end like other
// failures: counted, slot released, same request again.
TEST_F(KeyfinchAPIScriptedTest, HangingServerFailsTheAttemptThroughTheStallLimit) {
    api->httpSettings.stallTime = 1s;
    GiveLiveSession();
    server.Queue(ScriptedReply::Hang());
    server.Queue(ScriptedReply::Json(200, kTwoCodes));

    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntil([&] { return api->retryCount == 1; }));
    EXPECT_FALSE(api->requestInProgress);
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(host.shiftCodes.size(), 2u);
    EXPECT_EQ(api->retryCount, 0);
}

TEST_F(KeyfinchAPIScriptedTest, TrickledListFailsTheAttemptAtTheExchangeLimit) {
    // Two bytes a second never trip the stall limit; the limit on the whole exchange ends it.
    api->httpSettings.exchangeTimeout = 1500ms;
    GiveLiveSession();
    // One byte every 500 ms. The list is over 300 bytes long, so sending all of it would take more
    // than 150 s, far beyond RunUntil's bound, while the exchange limit ends it after 1.5 s.
    server.Queue(ScriptedReply::Trickle(200, kTwoCodes, 1, 500ms));
    server.Queue(ScriptedReply::Json(200, kTwoCodes));

    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntil([&] { return api->retryCount == 1; }));
    EXPECT_FALSE(api->requestInProgress);
    // Matched by its start and by "timed out", so the rest of the transport's wording may change.
    EXPECT_TRUE(std::any_of(log.Lines().begin(), log.Lines().end(), [](const std::string& line) {
        return line.starts_with("GetShiftCodes failed: ") && line.find("timed out") != std::string::npos;
    })) << ::testing::PrintToString(log.Lines());
    // The slot is free again: the retry goes out and fills the list.
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(host.shiftCodes.size(), 2u);
    EXPECT_FALSE(host.loadingPanel);
    EXPECT_EQ(server.RequestCount(), 2u);
}

// The first fetch takes the slot and gets the hanging reply. Once it stalls, the second goes out
// and takes the second reply, and the retry of the first, which waits out its delay, takes the
// third. That makes three requests and two displays. The value -1 would mean that the second fetch
// never showed its panel.
TEST_F(KeyfinchAPIScriptedTest, TwoFetchesStartedTogetherGoOutOneAfterTheOther) {
    api->httpSettings.stallTime = 1s;
    GiveLiveSession();
    server.Queue(ScriptedReply::Hang());
    server.Queue(ScriptedReply::Json(200, kTwoCodes));
    server.Queue(ScriptedReply::Json(200, kTwoCodes));

    // The second fetch shows the loading panel once it holds the request slot.
    int retryCountWhenSecondWentOut = -1;
    host.onShowLoadingPanel = [&] {
        if (host.loadingShown == 2) {
            retryCountWhenSecondWentOut = api->retryCount;
        }
    };
    api->StartTask(api->GetShiftCodes());
    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntil([&] { return host.displays == 2; }));
    // It waited for the first, which only ended by stalling.
    EXPECT_EQ(retryCountWhenSecondWentOut, 1);
    EXPECT_EQ(server.RequestCount(), 3u);
}

// A 401 says the token is no good although its expiry date looks fine, so waiting and sending it
// again would not help. The client ends session 7 and logs in again, and the repeated fetch must
// carry the new token. The replies are queued in exactly that order.
TEST_F(KeyfinchAPIScriptedTest, UnauthorizedFetchRecoversTheSessionBeforeTheRetry) {
    GiveLiveSession();
    server.Queue(ScriptedReply::Json(401, R"({"statusCode":401,"success":false})"));
    server.Queue(ScriptedReply::Json(200, DeleteBody(true)));
    server.Queue(ScriptedReply::Json(201, SessionBody(8, "t-8", kNow + 20min, kNow + 24h)));
    server.Queue(ScriptedReply::Json(200, kTwoCodes));

    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntilQuiet());

    EXPECT_EQ(Targets(),
              (std::vector<std::string>{"GET /codes", "DELETE /sessions/7", "POST /sessions", "GET /codes"}));
    EXPECT_EQ(server.Requests().at(3).Header("Authorization"), "t-8");
    EXPECT_EQ(saved.session_id, 8);
    EXPECT_EQ(host.shiftCodes.size(), 2u);
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(KeyfinchAPIScriptedTest, ServiceThatKeepsAnsweringUnauthorizedEndsInOneDialog) {
    GiveLiveSession();
    // The login is the one request this service accepts. The deletion of the old session gets a
    // 401 as well, and that must not start a recovery of its own without end.
    server.SetHandler([](const RecordedRequest& request) {
        if (request.method == "POST" && request.target == "/sessions") {
            return ScriptedReply::Json(201, SessionBody(8, "t-8", kNow + 20min, kNow + 24h));
        }
        return ScriptedReply::Json(401, R"({"statusCode":401,"success":false})");
    });

    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntilQuiet());

    ASSERT_EQ(host.alerts.size(), 1u);
    const AlertContent& dialog = host.alerts[0].content;
    EXPECT_EQ(dialog.title, "Please check your connection.");
    // The service answered: the text names it and its refusal, not the internet.
    EXPECT_EQ(
        dialog.body,
        "The code service (127.0.0.1) answered with an error (HTTP 401).\n\nIt may be busy or down for a "
        "while; please try again later.");
    EXPECT_EQ(dialog.ok.text, "RETRY");
    EXPECT_FALSE(dialog.no.has_value());
    EXPECT_EQ(dialog.height, 1280);
    EXPECT_TRUE(api->popupDisplayed);
    // The dialog comes when the count has reached the limit. The count stays there, which is what
    // stops later operations, until the RETRY button clears it.
    EXPECT_EQ(api->retryCount, api->maxRetrys);
    EXPECT_FALSE(api->requestInProgress);
    EXPECT_TRUE(Logged("GetShiftCodes max retrys reached..."));
    EXPECT_TRUE(host.loadingPanel);

    // A request started while the dialog is up ends at its budget check, without a second dialog.
    const std::size_t sent = server.RequestCount();
    ASSERT_TRUE(RunToEnd(api->PostShiftCode("{}")));
    EXPECT_EQ(server.RequestCount(), sent);
    EXPECT_EQ(host.alerts.size(), 1u);
    EXPECT_TRUE(Logged("PostShiftCode max retrys reached..."));

    // RETRY closes the dialog, resets the budget and fetches again.
    server.SetHandler([](const RecordedRequest&) { return ScriptedReply::Json(200, kTwoCodes); });
    // The new handler has to be in place before this, because pressing the button starts the
    // fetch. It answers whatever it is asked with a code list, which is no usable session reply,
    // so the fetch must get by with the session that is stored.
    host.PressOk();
    EXPECT_TRUE(host.alerts[0].alert->hidden);
    EXPECT_FALSE(api->popupDisplayed);
    EXPECT_EQ(host.refreshes, 1);
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(api->retryCount, 0);
    EXPECT_EQ(host.shiftCodes.size(), 2u);
    EXPECT_FALSE(host.loadingPanel);
}

// The service's deletion succeeds for any session it does not know, so a recovery always "works"
// as far as the deletion goes; the count must still run out.
TEST_F(KeyfinchAPIScriptedTest, RecoveriesThatNeverHelpEndAtTheBudget) {
    // The requests show what must not reset the count. In the second case each deletion and each
    // login succeeds, yet the third refused GET is the last: if either success set the count back
    // to zero, the client would go on forever. In the first case no session was ever stored, so
    // the deletions name the id -1.
    struct Case {
        std::string name;
        bool loginAccepted;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases{
        {"rejected account",
         false,
         {"POST /sessions", "DELETE /sessions/-1", "POST /sessions", "DELETE /sessions/-1", "POST /sessions",
          "GET /codes"}},
        {"token never accepted",
         true,
         {"POST /sessions", "GET /codes", "DELETE /sessions/8", "POST /sessions", "GET /codes",
          "DELETE /sessions/8", "POST /sessions", "GET /codes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case, so its request history holds this case alone and can be compared
        // from the start.
        ScriptedHttpServer service;
        PointAt(service.BaseUrl());
        // Undoes the previous round: without a stored session the fetch begins with a login, and
        // with the dialog flag and the count cleared it can run through a full budget again.
        saved.session_id = -1;
        host.alerts.clear();
        api->popupDisplayed = false;
        api->retryCount = 0;
        // A copy for the handler, which runs on the server's thread and so does not have to reach
        // into the case table.
        const bool loginAccepted = c.loginAccepted;
        service.SetHandler([loginAccepted](const RecordedRequest& request) {
            if (request.method == "DELETE") {
                return ScriptedReply::Json(200, DeleteBody(true, "[]", -1));
            }
            if (request.method == "POST" && loginAccepted) {
                return ScriptedReply::Json(201, SessionBody(8, "t-8", kNow + 20min, kNow + 24h));
            }
            return ScriptedReply::Json(401, R"({"statusCode":401,"success":false})");
        });

        api->StartTask(api->GetShiftCodes());
        ASSERT_TRUE(RunUntilQuiet());

        std::vector<std::string> targets;
        for (const auto& request : service.Requests()) {
            targets.push_back(request.method + " " + request.target);
        }
        EXPECT_EQ(targets, c.requests);
        EXPECT_EQ(host.alerts.size(), 1u);
        EXPECT_TRUE(api->popupDisplayed);
        EXPECT_FALSE(api->requestInProgress);
    }
}

// The budget check comes before everything else an operation does. The log holds exactly one line,
// so not even the "Running..." line of a code change was written, the loading panel was not shown
// and no request was sent. Deleting a session is the one operation that gives up without a dialog.
TEST_F(KeyfinchAPIScriptedTest, SpentBudgetStopsEveryOperationBeforeItsRequest) {
    struct Case {
        std::string line;
        std::function<engine::Task()> start;
        bool dialog;
    };
    const std::vector<Case> cases{
        {"PostSession max retrys reached...", [&] { return api->PostSession(); }, true},
        {"PatchSession max retrys reached...", [&] { return api->PatchSession(); }, true},
        {"DeleteSession max retrys reached...", [&] { return api->DeleteSession(); }, false},
        {"GetShiftCodes max retrys reached...", [&] { return api->GetShiftCodes(); }, true},
        {"PostShiftCode max retrys reached...", [&] { return api->PostShiftCode("{}"); }, true},
        {"PatchShiftCode max retrys reached...", [&] { return api->PatchShiftCode("{}", "17"); }, true},
        {"DeleteShiftCode max retrys reached...", [&] { return api->DeleteShiftCode("17"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host.alerts.clear();
        // A dialog marked as displayed keeps the next one from being shown, so each case needs the
        // flag cleared to prove that its own operation asks for one.
        api->popupDisplayed = false;
        log.ClearLines();
        api->retryCount = api->maxRetrys;
        ASSERT_TRUE(RunToEnd(c.start()));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(host.alerts.size(), c.dialog ? 1u : 0u);
        EXPECT_EQ(host.loadingShown, 0);
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}

// The host records the alert even when it suppresses it, so the list grows to one and then to two.
// What matters is the flag: if the suppressed alert had set it, the second fetch would find a
// dialog supposedly up and the user would never see one.
TEST_F(KeyfinchAPIScriptedTest, SuppressedDialogDoesNotCountAsShown) {
    host.suppressAlerts = true;
    api->retryCount = api->maxRetrys;
    ASSERT_TRUE(RunToEnd(api->GetShiftCodes()));
    EXPECT_EQ(host.alerts.size(), 1u);
    EXPECT_FALSE(api->popupDisplayed);

    host.suppressAlerts = false;
    ASSERT_TRUE(RunToEnd(api->GetShiftCodes()));
    ASSERT_EQ(host.alerts.size(), 2u);
    EXPECT_TRUE(api->popupDisplayed);
}

TEST_F(KeyfinchAPIScriptedTest, DroppedConnectionIsAFailedAttempt) {
    // A server of its own: libcurl itself retries a request once when a reused connection turns
    // out dead, so the drop must hit a fresh connection.
    ScriptedHttpServer dropping;
    dropping.Queue(ScriptedReply::CloseConnection());
    dropping.Queue(ScriptedReply::Json(200, kTwoCodes));
    PointAt(dropping.BaseUrl());
    GiveLiveSession();
    GiveOldList();

    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntil([&] { return api->retryCount == 1; }));
    EXPECT_FALSE(api->requestInProgress);
    EXPECT_EQ(host.shiftCodes.front(), old);
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(host.shiftCodes.size(), 2u);
    // Exactly two, the dropped request and the client's own retry; a silent repeat inside libcurl
    // would make it three or use up the second reply early.
    EXPECT_EQ(dropping.RequestCount(), 2u);
}

// The dead-session path: the deletion fails twice, and the new session is created between its
// second and third attempts. The third must still end session 7, not the new session 9.
TEST_F(KeyfinchAPIScriptedTest, DeletionRetriesEndTheSessionOfTheirFirstAttempt) {
    // Both expiry dates are an hour past, so ValidateSession takes the path that deletes the
    // session and then logs in. It goes on to the login while the deletion still has a retry to
    // come, which is why the test waits for quiet afterwards.
    GiveLiveSession();
    saved.access_token_expiry = common::FormatDateText(kNow - 1h);
    saved.refresh_token_expiry = common::FormatDateText(kNow - 1h);
    int deletes = 0;  // touched on the server's thread only
    server.SetHandler([&deletes](const RecordedRequest& request) {
        if (request.method == "DELETE") {
            return ++deletes <= 2 ? ScriptedReply::Json(500, "{}")
                                  : ScriptedReply::Json(200, DeleteBody(true));
        }
        return ScriptedReply::Json(201, SessionBody(9, "t-9", kNow + 20min, kNow + 24h));
    });

    ASSERT_TRUE(RunToEnd(api->ValidateSession()));
    ASSERT_TRUE(RunUntilQuiet());

    EXPECT_EQ(Targets(), (std::vector<std::string>{"DELETE /sessions/7", "DELETE /sessions/7",
                                                   "POST /sessions", "DELETE /sessions/7"}));
    // By now the saved data holds "t-9". The retry must use the id and the token that its first
    // attempt started with, or it would end the session that has just been created.
    EXPECT_EQ(server.Requests().at(3).Header("Authorization"), "t-7");
    EXPECT_EQ(saved.session_id, 9);
    EXPECT_EQ(saved.access_token, "t-9");
    EXPECT_TRUE(Logged("Sucessfully deleted session"));
    EXPECT_TRUE(Logged("Keeping session 9: it replaced session 7 while that was being deleted"));
    // A successful deletion normally clears the stored session. This late one must notice that the
    // stored id is no longer 7 and leave session 9 in place, in memory and in the last save.
    EXPECT_EQ(host.saves.back().session_id, 9);
}

// The caller is released after the first attempt and its delay, not after the final outcome. By
// then the retry already holds the slot, so requestInProgress is true, and session 7 is still
// stored because no deletion has succeeded yet.
TEST_F(KeyfinchAPIScriptedTest, CallerWaitingForADeletionResumesAfterItsFirstAttempt) {
    GiveLiveSession();
    api->httpSettings.stallTime = 1s;
    server.Queue(ScriptedReply::Json(500, "{}"));
    server.Queue(ScriptedReply::Hang());  // the retry is still under way when the caller goes on

    ASSERT_TRUE(RunToEnd(api->DeleteSession()));
    EXPECT_EQ(api->retryCount, 1);
    EXPECT_TRUE(api->requestInProgress);
    EXPECT_EQ(saved.session_id, 7);
}

// The reply has a usable id and token but lacks the expiry dates. None of it may be kept, not even
// the id 5, since a half-stored session would look like a real one to the next validation. It
// counts as a failed attempt, and the retry then stores a complete session.
TEST_F(KeyfinchAPIScriptedTest, MalformedSessionReplyIsAFailedAttemptThatChangesNothing) {
    server.Queue(ScriptedReply::Json(201, R"({"data":{"session_id":5,"access_token":"t"}})"));
    server.Queue(ScriptedReply::Json(201, SessionBody(5, "t-5", kNow + 20min, kNow + 24h)));

    api->StartTask(api->PostSession());
    ASSERT_TRUE(RunUntil([&] { return api->retryCount == 1; }));
    EXPECT_EQ(saved.session_id, -1);
    EXPECT_EQ(saved.access_token, "");
    EXPECT_TRUE(host.saves.empty());
    EXPECT_FALSE(api->requestInProgress);
    EXPECT_TRUE(Logged(R"(PostSession reply not usable: "data" / "access_token_expiry" is missing)"));

    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(saved.session_id, 5);
    EXPECT_EQ(api->retryCount, 0);
}

// Each change fails once, succeeds on the retry, and is followed by a fetch of the list, so three
// requests go out. Both attempts must be identical, down to the body and the token. The success
// reply carries no data, and a 201 is accepted for the patch and the deletion too.
TEST_F(KeyfinchAPIScriptedTest, CodeChangesSendTheirBodyThenFetchTheList) {
    struct Case {
        std::string name;
        std::function<engine::Task()> start;
        std::string request;
        std::string body;
        std::vector<std::string> lines;
    };
    const std::string body = R"({"code":"AAAAA-AAAAA-AAAAA-AAAAA-AAAAA","expiry":"never"})";
    const std::vector<Case> cases{
        {"post",
         [&] { return api->PostShiftCode(body); },
         "POST /codes",
         body,
         {"Running PostShiftCode() coroutine...",
          "Shift code posted sucessfully, fetching updated shift codes..."}},
        {"patch",
         [&] { return api->PatchShiftCode(body, "17"); },
         "PATCH /codes/17",
         body,
         {"Running PatchShiftCode() coroutine...", "Using endpoint: " + server.BaseUrl() + "/codes/17",
          "Shift code patched sucessfully, fetching updated shift codes..."}},
        {"delete",
         [&] { return api->DeleteShiftCode("17"); },
         "DELETE /codes/17",
         "",
         {"Running DeleteShiftCode() coroutine...",
          "Shift code deleted sucessfully, fetching updated shift codes..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GiveLiveSession();
        log.ClearLines();
        const std::size_t before = server.RequestCount();
        server.Queue(ScriptedReply::Json(500, "{}"));  // the first attempt fails
        server.Queue(ScriptedReply::Json(201, R"({"statusCode":201,"success":true})"));
        server.Queue(ScriptedReply::Json(200, kTwoCodes));

        api->StartTask(c.start());
        ASSERT_TRUE(RunUntilQuiet());

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size() - before, 3u);
        for (std::size_t i = before; i < before + 2; ++i) {
            EXPECT_EQ(requests[i].method + " " + requests[i].target, c.request);
            EXPECT_EQ(requests[i].body, c.body);
            EXPECT_EQ(requests[i].Header("Authorization"), "t-7");
        }
        EXPECT_EQ(requests[before + 2].method + " " + requests[before + 2].target, "GET /codes");
        // Builds the log of two attempts from the lines of one by putting the opening lines in
        // front again. With lines A, B, C the patch gives A, B, A, B, C, and a post with A, B
        // gives A, A, B. The line of the list fetch comes last.
        std::vector<std::string> expected = c.lines;
        if (c.name == "patch") {  // both attempts log their preface
            expected.insert(expected.begin(), {c.lines[0], c.lines[1]});
        } else {
            expected.insert(expected.begin(), c.lines[0]);
        }
        expected.push_back("GET request for shift codes completed, codes found have been added");
        std::vector<std::string> wanted = c.lines;
        wanted.push_back("GET request for shift codes completed, codes found have been added");
        EXPECT_EQ(LinesAmong(wanted), expected);
        EXPECT_EQ(host.shiftCodes.size(), 2u);
    }
}

// A task for a code change ends after the list fetch that follows it, so whoever waits for the
// task finds the new list already displayed. No further frames are run before the checks for that
// reason.
TEST_F(KeyfinchAPIScriptedTest, CodeChangeWaitsForItsListRefresh) {
    GiveLiveSession();
    server.Queue(ScriptedReply::Json(201, "{}"));
    server.Queue(ScriptedReply::Json(200, kTwoCodes));
    ASSERT_TRUE(RunToEnd(api->DeleteShiftCode("3")));
    EXPECT_EQ(host.displays, 1);
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(KeyfinchAPIScriptedTest, PlainHttpAcrossTheNetworkIsRefusedBeforeAnythingIsSent) {
    // .invalid never resolves, so nothing could leave the machine even if the check were missing.
    api->apiEndpoint = "http://codes.invalid";
    // In scene time 0.1 s is 6 frames, which keeps the run through the whole retry budget short.
    api->retryDelay = 0.1f;
    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntilQuiet());

    const std::string refused =
        "PostSession not sent: the account and its tokens would cross the network unencrypted to "
        "codes.invalid; "
        "use https, or set KEYFINCH_ALLOW_INSECURE_HTTP to allow plain http";
    // Each login attempt is refused and logged again, so the exact number depends on the retry
    // budget. The refusals still end in a single dialog, and the message names the host, not the
    // account.
    EXPECT_GE(Count(refused), 1);
    EXPECT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(saved.session_id, -1);
}

// The configuration is copied field by field and the path keeps its query string. Nothing is sent,
// so the address does not have to exist.
TEST_F(KeyfinchAPIScriptedTest, TakesItsServiceAndAccountFromTheRunTimeConfiguration) {
    AppConfig config;
    config.apiEndpoint = "https://codes.example.com/api";
    config.codesPath = "/codes?all=1";
    config.apiUsername = "reader";
    config.apiPassword = "secret";
    config.allowInsecureHttp = true;
    api->ApplyConfig(config);
    EXPECT_EQ(api->apiEndpoint, "https://codes.example.com/api");
    EXPECT_EQ(api->codesEndpoint, "/codes?all=1");
    EXPECT_EQ(api->apiUsername, "reader");
    EXPECT_EQ(api->apiPassword, "secret");
    EXPECT_TRUE(api->allowInsecureHttp);
}

TEST_F(KeyfinchAPIScriptedTest, NeitherThePasswordNorATokenIsEverLogged) {
    // Leads the client through the steps that handle secrets. The login's token has 30 s left,
    // inside the one-minute margin, so the next validation refreshes it, and the fetch is then
    // refused until the budget is spent. The refresh tokens are made from the access tokens, so a
    // search for "secret" covers all four.
    server.SetHandler([](const RecordedRequest& request) {
        if (request.method == "POST") {
            return ScriptedReply::Json(201, SessionBody(8, "t-secret", kNow + 30s, kNow + 24h));
        }
        if (request.method == "PATCH") {
            return ScriptedReply::Json(200, SessionBody(8, "t-secret2", kNow + 20min, kNow + 24h));
        }
        return ScriptedReply::Json(401, "{}");
    });
    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntilQuiet());
    ASSERT_EQ(host.alerts.size(), 1u);
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.find("reader-password"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

// Patch refreshes without asking whether it is needed: the session here still has 20 minutes. It
// hands back no task to wait for, so the test waits for quiet.
TEST_F(KeyfinchAPIScriptedTest, PatchStartsASessionRefresh) {
    GiveLiveSession();
    server.Queue(ScriptedReply::Json(200, SessionBody(0, "t-8", kNow + 20min, kNow + 24h)));
    api->Patch();
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(Targets(), std::vector<std::string>{"PATCH /sessions/7"});
    EXPECT_EQ(saved.access_token, "t-8");
}

}  // namespace
}  // namespace kftest

namespace kftest {
namespace {

// Each request operation as the slot test starts it, with the replies a good exchange gets.
struct SlotCase {
    const char* name;
    // Takes the client as an argument because the table is built by a free function that has no
    // access to the fixture.
    std::function<engine::Task(KeyfinchAPI&)> start;
    const char* firstRequest;
    std::vector<std::string> goodReplies;  // its own reply, then the list a code change fetches
};

std::vector<SlotCase> SlotCases() {
    const std::string session = SessionBody(7, "t-7", kNow + 20min, kNow + 14 * 24h);
    return {
        {"PostSession", [](KeyfinchAPI& api) { return api.PostSession(); }, "POST /sessions", {session}},
        {"PatchSession", [](KeyfinchAPI& api) { return api.PatchSession(); }, "PATCH /sessions/7", {session}},
        {"DeleteSession",
         [](KeyfinchAPI& api) { return api.DeleteSession(); },
         "DELETE /sessions/7",
         {DeleteBody(true)}},
        {"GetShiftCodes", [](KeyfinchAPI& api) { return api.GetShiftCodes(); }, "GET /codes", {kTwoCodes}},
        {"PostShiftCode",
         [](KeyfinchAPI& api) { return api.PostShiftCode("{}"); },
         "POST /codes",
         {"{}", kTwoCodes}},
        {"PatchShiftCode",
         [](KeyfinchAPI& api) { return api.PatchShiftCode("{}", "5"); },
         "PATCH /codes/5",
         {"{}", kTwoCodes}},
        {"DeleteShiftCode",
         [](KeyfinchAPI& api) { return api.DeleteShiftCode("5"); },
         "DELETE /codes/5",
         {"{}", kTwoCodes}},
    };
}

class RequestSlotTest : public KeyfinchAPIScriptedTest {
protected:
    // The slot is free when a fresh fetch goes out and completes.
    void ExpectSlotFree() {
        // The flag alone could be wrong, so a real fetch has to get through as well. The hooks are
        // removed first, since a throwing one would end this fetch too. The session and the count
        // are put back because the operation under test may have deleted the session or used up
        // part of the budget.
        EXPECT_FALSE(api->requestInProgress);
        host.onSave = nullptr;
        host.onDisplay = nullptr;
        GiveLiveSession();
        api->retryCount = 0;
        const int displays = host.displays;
        server.Queue(ScriptedReply::Json(200, kTwoCodes));
        ASSERT_TRUE(RunToEnd(api->GetShiftCodes()));
        EXPECT_EQ(host.displays, displays + 1);
    }
};

TEST_F(RequestSlotTest, ACancelledRequestLeavesTheSlotFree) {
    for (const SlotCase& c : SlotCases()) {
        SCOPED_TRACE(c.name);
        GiveLiveSession();
        const std::size_t before = server.RequestCount();
        server.Queue(ScriptedReply::Hang());
        engine::TaskHandle handle = api->StartTask(c.start(*api));
        // Waits until the server has the request, so that the cancellation hits an exchange under
        // way and not a task that has yet to start. The hanging reply keeps it open.
        ASSERT_TRUE(RunUntil([&] { return server.RequestCount() == before + 1; }));
        EXPECT_EQ(Targets().back(), c.firstRequest);
        EXPECT_TRUE(api->requestInProgress);

        handle.Cancel();
        // The slot is checked one frame after the cancellation, not at once.
        RunFrame();
        ExpectSlotFree();
    }
}

TEST_F(RequestSlotTest, ARequestEndedByAnExceptionLeavesTheSlotFree) {
    for (const SlotCase& c : SlotCases()) {
        SCOPED_TRACE(c.name);
        GiveLiveSession();
        for (const std::string& reply : c.goodReplies) {
            server.Queue(ScriptedReply::Json(200, reply));
        }
        // The host fails while it takes the reply in: the session operations save, the code
        // operations show the list (a code change in the fetch that follows it).
        const auto fail = [] { throw std::runtime_error("host failed"); };
        host.onSave = fail;
        host.onDisplay = fail;
        // The exception ends the task and does not reach the test: the handle simply reports that
        // it is done. The slot must therefore be released while the task is being torn down, not
        // by a line at its end.
        ASSERT_TRUE(RunToEnd(c.start(*api)));
        // Finds the first request of this round by counting back from the last one. A code change
        // has two replies and so two requests: with 10 requests in total its own is at index 8 and
        // the list fetch at index 9.
        EXPECT_EQ(Targets()[server.RequestCount() - c.goodReplies.size()], c.firstRequest);
        ExpectSlotFree();
    }
}

// A password that cannot be written into JSON fails each attempt before anything is sent, so the
// budget runs out into the connection-error dialog instead of leaving the screen stuck.
TEST_F(KeyfinchAPIScriptedTest, AnAccountThatCannotBeWrittenFailsItsAttempts) {
    // The byte E4 followed by a plain letter is not valid UTF-8, which JSON text requires, so the
    // login body cannot be built. The escape ends at the "s" because that is no hexadecimal digit.
    api->apiPassword = "p\xe4ssword";
    // Two attempts are enough to show that the failure is counted each time. RunToEnd covers the
    // first, the wait for quiet covers the second and the dialog.
    api->maxRetrys = 2;
    ASSERT_TRUE(RunToEnd(api->PostSession()));
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_FALSE(api->requestInProgress);
    EXPECT_EQ(api->retryCount, 2);
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0].content.title, "Please check your connection.");
    const auto& lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("PostSession not sent: ", 0) == 0;
    }));
}

}  // namespace
}  // namespace kftest

namespace kftest {
namespace {

// A hostile or broken service sends one code with a 5 MB reward among good ones: the list keeps
// the others in reply order, one warning names the code left out, and the fetch counts as good.
TEST_F(KeyfinchAPIScriptedTest, CodeWithAnOversizedRewardIsLeftOutWithOneLineAndTheListKept) {
    GiveLiveSession();
    std::string huge = CodeJson(9, "HUGEE-HUGEE-HUGEE-HUGEE-HUGEE");
    const std::string reward = "5 Golden Keys";
    // 5 << 20 is 5 * 1,048,576 = 5,242,880 bytes, the number the warning must give. The limit is
    // 1024 bytes for one text. Swapping the reward inside a finished code keeps the rest of it
    // valid, so its size is the one thing wrong with it.
    huge.replace(huge.find(reward), reward.size(), std::string(5 << 20, 'K'));
    server.Queue(ScriptedReply::Json(200, CodesBody({CodeJson(17, "AAAAA-AAAAA-AAAAA-AAAAA-AAAAA"), huge,
                                                     CodeJson(3, "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB", "null")})));

    ASSERT_TRUE(RunToEnd(api->GetShiftCodes()));

    ASSERT_EQ(host.shiftCodes.size(), 2u);
    EXPECT_EQ(host.shiftCodes[0]->ID(), "17");
    EXPECT_EQ(host.shiftCodes[1]->ID(), "3");
    EXPECT_EQ(host.displayedCodes, std::vector<std::size_t>{2});
    EXPECT_EQ(api->retryCount, 0);
    // Collects the lines that speak of a code left out, so that a second warning would fail the
    // comparison as well. The index 1 in the text is the position in the reply, not in the list as
    // kept.
    std::vector<std::string> warnings;
    for (const auto& line : log.Lines()) {
        if (line.find("left out") != std::string::npos) {
            warnings.push_back(line);
        }
    }
    EXPECT_EQ(warnings, std::vector<std::string>{
                            R"(code list: left out 1 code with a text over 1024 bytes (the first: )"
                            R"("shiftCodes" [1] / "reward", 5242880 bytes))"});
    // The stored copy is the list as kept, not the 5 MB reply.
    ASSERT_EQ(host.fetchedReplies.size(), 1u);
    EXPECT_LT(host.fetchedReplies[0].size(), 1000u);
    // Reads the stored copy back with the parser for replies. It must be accepted as it is, with
    // both codes in order and none left out this time, so that loading it later gives the same
    // list without a new warning.
    SkippedCodes again;
    const auto stored = ParseCodeListReply(host.fetchedReplies[0], &again);
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ(again.count, 0u);
    EXPECT_EQ((*stored)[0]->Code(), "AAAAA-AAAAA-AAAAA-AAAAA-AAAAA");
    EXPECT_EQ((*stored)[1]->ID(), "3");
    EXPECT_TRUE((*stored)[1]->NeverExpires());
}

}  // namespace
}  // namespace kftest
