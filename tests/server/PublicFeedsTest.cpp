// The public feeds over real HTTP from the real keyfinch-server with the sample codes: no session
// needed, filters, validators and conditional requests, CORS, HEAD, the switch that turns them off,
// and a change reaching the feed at once.
#include <gtest/gtest.h>

#include "server/HttpDate.h"
#include "server/PublicFeeds.h"
#include "support/Gunzip.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

using nlohmann::json;

// The reward holds the characters XML has to escape, so one posted code also tests the Atom feed's
// escaping. Inside a raw string the backslash-quote pairs reach the server as JSON escapes, and
// the stored reward reads <1> & "Key". The two adjacent literals join into one JSON object.
constexpr const char* kNewCode =
    R"({"code":"FEEDS-FEEDS-FEEDS-FEEDS-FEEDS","reward":"<1> & \"Key\"","platform":"Xbox",)"
    R"("game":"Borderlands 3","discovery":"now","expiry":"never"})";

// Each test picks its own server arguments, so the server is started by a call to Start in the
// test body and not in SetUp. Get and Codes use client_, which is null until Start has run.
class PublicFeedsTest : public ::testing::Test {
protected:
    // A test may call this again for a server with other arguments: assigning server_ destroys the
    // previous process object before the new one is started. The client is rebuilt after the start
    // because it is bound to the port of one server.
    void Start(std::vector<std::string> extraArgs = {}) {
        kftest::ServerOptions options;
        options.extraServeArgs = std::move(extraArgs);
        server_ = std::make_unique<kftest::ServerProcess>(options);
        ASSERT_TRUE(server_->Start().ok()) << server_->Log();
        client_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", server_->Port());
    }

    // A transport failure is recorded with EXPECT, since ASSERT returns without a value and does
    // not compile in a function that returns one. The caller then gets a default result, so its
    // own status checks run on that.
    kftest::HttpResult Get(const std::string& target, kftest::HeaderList headers = {},
                           const char* method = "GET") {
        auto reply = client_->Send(method, target, {}, headers);
        EXPECT_TRUE(reply.ok()) << reply.error();
        return reply.ok() ? reply.value() : kftest::HttpResult{};
    }

    // Gives the codes in feed order, and checks for status 200 on the way. A caller that expects
    // an empty list therefore also proves that the request was accepted.
    std::vector<std::string> Codes(const std::string& target) {
        const auto reply = Get(target);
        EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
        std::vector<std::string> codes;
        // The parsed document needs a name here: looping straight over a member of the temporary
        // would leave the loop with a dangling reference.
        const auto feed = reply.Json();
        for (const auto& item : feed["items"]) {
            codes.push_back(item["_keyfinch"]["code"]);
        }
        return codes;
    }

    std::unique_ptr<kftest::ServerProcess> server_;
    std::unique_ptr<kftest::HttpTestClient> client_;
};

TEST_F(PublicFeedsTest, FeedsNeedNoSessionAndFilterOnStoredTexts) {
    Start();
    const auto all = Codes("/feed.json");
    ASSERT_FALSE(all.empty());
    // The filtered list must be neither empty nor as long as the full one, so a filter that is
    // ignored fails as surely as one that matches nothing.
    const auto bl2 = Codes("/feed.json?game=Borderlands%202");
    EXPECT_FALSE(bl2.empty());
    EXPECT_LT(bl2.size(), all.size());
    // A plus sign in the query stands for a space, as in form encoding, so this must select the
    // same game as the %20 form above.
    const auto plusForSpace = Get("/feed.json?game=Borderlands+2").Json();
    for (const auto& item : plusForSpace["items"]) {
        EXPECT_EQ(item["_keyfinch"]["game"], "Borderlands 2");
    }
    // Using auto without a reference copies the items out of the temporary document, so they
    // outlive this statement.
    const auto live = Get("/feed.json?live=1").Json()["items"];
    EXPECT_LT(live.size(), all.size()) << "the sample list holds expired codes";
    // A code counts as live here with no expiry at all or with one that sorts after the text
    // "2026". The comparison is by characters: a text starting "2025" sorts before it, while
    // "2026-01-01" sorts after it because it is longer with the same beginning.
    for (const auto& item : live) {
        EXPECT_TRUE(item["_keyfinch"]["expires"].is_null() ||
                    item["_keyfinch"]["expires"].get<std::string>() > "2026")
            << item.dump();
    }
    // Filters combine, and a parameter the feed does not know, such as a tracking tag, is ignored
    // and not refused.
    EXPECT_TRUE(Codes("/feed.json?platform=Universal&game=Borderlands%203&utm_source=x").size() > 0);
    // A game without codes is an empty feed with status 200, which Codes checks, and not a 404.
    EXPECT_TRUE(Codes("/feed.json?game=Borderlands%204").empty());

    struct Row {
        const char* target;
        int status;
    };
    // A broken percent escape, whether not hexadecimal or cut short, and a live value that is not
    // a boolean are the client's error. The last row shows that the path must match exactly, not
    // just by its beginning.
    for (const Row& row : {Row{"/feed.json?game=%zz", 400}, Row{"/feed.atom?live=maybe", 400},
                           Row{"/feed.json?game=%4", 400}, Row{"/feed.jsonx", 404}}) {
        EXPECT_EQ(Get(row.target).status, row.status) << row.target;
    }
    // The path exists but takes no POST, hence 405 and not 404.
    EXPECT_EQ(client_->Send("POST", "/feed.json", "{}").value().status, 405);
}

TEST_F(PublicFeedsTest, ValidatorsCorsAndContentTypes) {
    Start();
    const auto atom = Get("/feed.atom");
    ASSERT_EQ(atom.status, 200);
    EXPECT_EQ(atom.Header("content-type"), "application/atom+xml; charset=utf-8");
    EXPECT_EQ(atom.Header("access-control-allow-origin"), "*");
    EXPECT_EQ(Get("/feed.json").Header("content-type"), "application/feed+json; charset=utf-8");
    // Both validators are taken from this one reply and sent back below, which works as long as
    // the feed does not change in between; nothing in this test writes.
    const std::string etag = atom.Header("etag");
    const std::string lastModified = atom.Header("last-modified");
    ASSERT_FALSE(etag.empty());
    ASSERT_TRUE(server::ParseHttpDate(lastModified)) << lastModified;

    // The current tag gives 304 and a different one gives the full feed.
    EXPECT_EQ(Get("/feed.atom", {{"If-None-Match", etag}}).status, 304);
    EXPECT_EQ(Get("/feed.atom", {{"If-None-Match", "\"other\""}}).status, 200);
    EXPECT_EQ(Get("/feed.atom", {{"If-Modified-Since", lastModified}}).status, 304);
    // This date is older than the feed's last change, so the feed is sent in full. The unparsable
    // date on the next line must have the same effect as sending no condition.
    EXPECT_EQ(Get("/feed.atom", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}).status, 200);
    EXPECT_EQ(Get("/feed.atom", {{"If-Modified-Since", "yesterday"}}).status, 200);
    // If-None-Match decides when both are sent.
    EXPECT_EQ(Get("/feed.atom", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", lastModified}}).status,
              200);

    // HEAD has to carry the same validator as GET with no body, so a client can check for a change
    // without fetching the feed.
    const auto head = Get("/feed.atom", {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.Header("etag"), etag);
}

TEST_F(PublicFeedsTest, GzipFormWithItsOwnValidator) {
    Start();
    // One path per format, the second with a filter, so the compressed form is also tested on a
    // filtered feed.
    for (const char* path : {"/feed.json", "/feed.atom?live=1"}) {
        const auto plain = Get(path);
        const auto gzip = Get(path, {{"Accept-Encoding", "gzip"}});
        ASSERT_EQ(gzip.status, 200) << path;
        EXPECT_EQ(plain.Header("content-encoding"), "") << path;
        EXPECT_EQ(gzip.Header("content-encoding"), "gzip") << path;
        EXPECT_EQ(kftest::Gunzip(gzip.body), plain.body) << path;
        // The plain reply needs Vary too: a shared cache that stored it first must know that
        // another Accept-Encoding may get other bytes.
        for (const auto* reply : {&plain, &gzip}) {
            EXPECT_EQ(reply->Header("vary"), "Accept-Encoding") << path;
        }
        // The two forms differ in their bytes, so they need different tags. The three requests
        // below pair tags with encodings: each tag gives 304 for its own form, and the gzip tag
        // sent without Accept-Encoding gives 200.
        EXPECT_NE(gzip.Header("etag"), plain.Header("etag")) << path;
        EXPECT_EQ(Get(path, {{"Accept-Encoding", "gzip"}, {"If-None-Match", gzip.Header("etag")}}).status,
                  304);
        // A quality of zero refuses gzip, so the server must choose the plain form, whose tag then
        // matches.
        EXPECT_EQ(
            Get(path, {{"Accept-Encoding", "gzip;q=0"}, {"If-None-Match", plain.Header("etag")}}).status,
            304);
        EXPECT_EQ(Get(path, {{"If-None-Match", gzip.Header("etag")}}).status, 200) << path;
    }
}

TEST_F(PublicFeedsTest, AChangeReachesTheFeedAtOnce) {
    Start();
    // This reply is fetched before the write so that its tag can be shown to be out of date
    // afterwards.
    const auto before = Get("/feed.json");
    auto login = client_->Send("POST", "/sessions", R"({"username":"admin","password":"admin-password"})");
    ASSERT_TRUE(login.ok());
    const std::string token = login.value().Json()["data"]["access_token"];
    // The access token goes into the header as it stands, with no scheme word before it.
    auto posted = client_->Send("POST", "/codes", kNewCode, {{"Authorization", token}});
    ASSERT_TRUE(posted.ok());
    ASSERT_EQ(posted.value().status, 201) << posted.value().body;

    // There is no wait or retry between the post and this request, so a feed that is refreshed
    // only after a delay would answer 304 and fail here.
    EXPECT_EQ(Get("/feed.json", {{"If-None-Match", before.Header("etag")}}).status, 200);
    const auto items = Get("/feed.json").Json()["items"];
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0]["_keyfinch"]["code"], "FEEDS-FEEDS-FEEDS-FEEDS-FEEDS") << "newest discovery first";
    EXPECT_EQ(items[0]["_keyfinch"]["expiry"], "never");
    // The platform filter keeps the new code in the list, and its reward must appear with the
    // angle brackets, ampersand and quotes escaped.
    const auto atom = Get("/feed.atom?platform=Xbox");
    EXPECT_NE(atom.body.find("&lt;1&gt; &amp; &quot;Key&quot;"), std::string::npos) << atom.body;
}

TEST_F(PublicFeedsTest, EverySpellingOfOneFilterGetsTheOneFeedAndItsOwnSelfLink) {
    Start({"--public-url", "https://codes.example.org"});
    struct Case {
        std::vector<std::string> targets;  // all ask for the same feed
        const char* selfLink;
    };
    // When a parameter is repeated the last one counts: live=1&live=false is the unfiltered feed,
    // live=0&live=1 the live one. Unknown and empty parameters are dropped. The self link has one
    // fixed form, with game, platform, live in that order, spaces as %20, and live=1 only when it
    // is on.
    const std::vector<Case> cases{
        {{"/feed.json", "/feed.json?live=0", "/feed.json?x=1", "/feed.json?live=1&live=false",
          "/feed.json?&&"},
         "https://codes.example.org/feed.json"},
        {{"/feed.json?live=1", "/feed.json?live=true", "/feed.json?utm_source=a&live=1",
          "/feed.json?live=0&live=1"},
         "https://codes.example.org/feed.json?live=1"},
        {{"/feed.json?game=Borderlands+2", "/feed.json?game=Borderlands%202&x=",
          "/feed.json?game=Borderlands%202", "/feed.json?game=x&game=Borderlands+2"},
         "https://codes.example.org/feed.json?game=Borderlands%202"},
        {{"/feed.json?platform=Universal&game=Borderlands%203&live=1",
          "/feed.json?live=true&game=Borderlands+3&platform=Universal"},
         "https://codes.example.org/feed.json?game=Borderlands%203&platform=Universal&live=1"},
    };
    for (const auto& row : cases) {
        // The first spelling is the yardstick for its row. Comparing tags and bodies shows that
        // the others give the same bytes, self link included, so caches can treat them as one
        // feed.
        const auto first = Get(row.targets.front());
        ASSERT_EQ(first.status, 200) << row.targets.front();
        EXPECT_EQ(first.Json()["feed_url"], row.selfLink) << row.targets.front();
        for (const auto& target : row.targets) {
            const auto reply = Get(target);
            EXPECT_EQ(reply.status, 200) << target;
            EXPECT_EQ(reply.Header("etag"), first.Header("etag")) << target << " vs " << row.targets.front();
            EXPECT_EQ(reply.body, first.body) << target;
        }
    }
}

TEST_F(PublicFeedsTest, SwitchedOffTheyDoNotExistAndSelfLinksComeOnlyFromTheSetting) {
    Start({"--no-feeds"});
    EXPECT_EQ(Get("/feed.json").status, 404);
    EXPECT_EQ(Get("/feed.atom").status, 404);

    // The setting ends in a slash here and the link must still have a single one before feed.json.
    // The request's Host header names another site and must not reach the link, or a client could
    // plant a foreign address in a cached feed.
    Start({"--public-url", "https://codes.example.org/"});
    const auto feed = Get("/feed.json?live=1", {{"Host", "evil.example.net"}}).Json();
    EXPECT_EQ(feed["feed_url"], "https://codes.example.org/feed.json?live=1");
}

}  // namespace
