/*
 * Exercises the HTTP client against local servers that answer, stall, trickle, drop the connection
 * or never accept it. Start hands back a transfer, repeated Poll calls on the test's own thread
 * move it on, and its outcome is read once Done is true. The checks keep two failures apart: a
 * network error means no usable reply came through, while an HTTP error is a complete reply with a
 * status of 400 or more. Time and size limits come from the HttpSettings given to the client, and
 * tests shorten them to stay quick.
 */
#include "platform/http/HttpClient.h"

#include <utility>  // Boost 1.74 Asio uses std::exchange without including it

#include <gtest/gtest.h>
#include <boost/asio.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "support/ScriptedHttpServer.h"

namespace platform {
namespace {

using kftest::ScriptedHttpServer;
using kftest::ScriptedReply;
using namespace std::chrono_literals;

// Polls as a frame loop would, with a short pause standing in for a frame; gives up after a
// generous bound so a broken client fails the test instead of hanging it.
bool PollUntilDone(HttpClient& client, const HttpTransfer& transfer, std::chrono::seconds bound = 10s) {
    // The steady clock does not jump when the system time is changed, so the bound holds.
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!transfer.Done() && std::chrono::steady_clock::now() < giveUp) {
        client.Poll();
        std::this_thread::sleep_for(1ms);
    }
    // Asks the transfer again instead of reporting how the loop ended: one that finishes in the
    // last Poll counts even if the bound has just passed.
    return transfer.Done();
}

HttpRequest Get(const std::string& url) {
    return HttpRequest{"GET", url, {}, {}};
}

TEST(HttpClientTest, SuccessfulReplyIsReadWhole) {
    ScriptedHttpServer server;
    // Too large to count on arriving in one read, so the client has to join the pieces in order.
    const std::string body(100'000, 'x');
    server.Queue(ScriptedReply::Json(200, body));
    HttpClient client;

    HttpTransfer transfer = client.Start(Get(server.BaseUrl() + "/codes"));
    ASSERT_TRUE(PollUntilDone(client, transfer));

    EXPECT_FALSE(transfer.NetworkError());
    EXPECT_FALSE(transfer.HttpError());
    EXPECT_EQ(transfer.StatusCode(), 200);
    EXPECT_EQ(transfer.ReplyText(), body);
    // The exchange leaves the client's count on completion, although the transfer is still held
    // here.
    EXPECT_EQ(client.RunningCount(), 0u);
}

TEST(HttpClientTest, StatusFromFourHundredUpIsAnHttpErrorWithItsBody) {
    struct Case {
        int status;
        bool httpError;
    };
    // 399 and 400 sit on either side of the limit; 304 shows that a redirect-class status is no
    // error.
    for (const Case c : {Case{200, false}, Case{201, false}, Case{304, false}, Case{399, false},
                         Case{400, true}, Case{401, true}, Case{404, true}, Case{500, true}}) {
        SCOPED_TRACE(c.status);
        ScriptedHttpServer server;
        // HTTP allows no body on a 304, so that row sends none and skips the body check below.
        server.Queue(ScriptedReply::Json(c.status, c.status == 304 ? "" : R"({"statusCode":1})"));
        HttpClient client;
        HttpTransfer transfer = client.Start(Get(server.BaseUrl() + "/x"));
        ASSERT_TRUE(PollUntilDone(client, transfer));
        EXPECT_FALSE(transfer.NetworkError());
        EXPECT_EQ(transfer.HttpError(), c.httpError);
        EXPECT_EQ(transfer.StatusCode(), c.status);
        if (c.status != 304) {
            EXPECT_EQ(transfer.ReplyText(), R"({"statusCode":1})");
        }
    }
}

TEST(HttpClientTest, RefusedConnectionIsANetworkError) {
    // A bound socket that does not listen refuses connections, and keeps the port from being reused.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor bound(io);
    // Port 0 lets the system pick a free port; the real number is known only after bind, through
    // local_endpoint.
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    bound.open(endpoint.protocol());
    bound.bind(endpoint);
    const auto port = bound.local_endpoint().port();

    HttpClient client;
    HttpTransfer transfer = client.Start(Get("http://127.0.0.1:" + std::to_string(port) + "/codes"));
    ASSERT_TRUE(PollUntilDone(client, transfer));
    EXPECT_TRUE(transfer.NetworkError());
    // No status ever arrived, so the failure must not count as an HTTP error as well.
    EXPECT_FALSE(transfer.HttpError());
    EXPECT_FALSE(transfer.ErrorText().empty());
}

TEST(HttpClientTest, ConnectionNeverAcceptedRunsIntoTheConnectTimeout) {
    // A listener whose backlog is full and who never accepts: further handshakes go unanswered.
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor full(io);
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    full.open(endpoint.protocol());
    full.bind(endpoint);
    full.listen(0);
    // Kept until the end of the test, so the connections that fill the queue stay open while the
    // client tries to get in.
    std::vector<asio::ip::tcp::socket> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.emplace_back(io).async_connect(full.local_endpoint(), [](boost::system::error_code) {});
    }
    // Gives the handshakes time to fill the queue, then returns even though some of the connects
    // may never complete.
    io.run_for(100ms);

    HttpSettings settings;
    // Far below the 10 s bound of PollUntilDone, so it is the client's own limit that ends the
    // wait.
    settings.connectTimeout = 200ms;
    HttpClient client(settings);
    HttpTransfer transfer =
        client.Start(Get("http://127.0.0.1:" + std::to_string(full.local_endpoint().port())));
    ASSERT_TRUE(PollUntilDone(client, transfer));
    EXPECT_TRUE(transfer.NetworkError());
    // libcurl words it "Timeout was reached" or "Connection timeout after ...".
    EXPECT_NE(transfer.ErrorText().find("imeout"), std::string::npos) << transfer.ErrorText();
}

TEST(HttpClientTest, DroppedConnectionIsANetworkError) {
    ScriptedHttpServer server;
    server.Queue(ScriptedReply::CloseConnection());
    HttpClient client;
    HttpTransfer transfer = client.Start(Get(server.BaseUrl() + "/codes"));
    ASSERT_TRUE(PollUntilDone(client, transfer));
    EXPECT_TRUE(transfer.NetworkError());
}

TEST(HttpClientTest, HangingServerRunsIntoTheStallLimit) {
    ScriptedHttpServer server;
    server.Queue(ScriptedReply::Hang());
    HttpSettings settings;
    // The server takes the request and then sends nothing, so this limit on silence ends the
    // exchange after about a second.
    settings.stallTime = 1s;
    HttpClient client(settings);

    HttpTransfer transfer = client.Start(Get(server.BaseUrl() + "/codes"));
    ASSERT_TRUE(PollUntilDone(client, transfer));
    EXPECT_TRUE(transfer.NetworkError());
    EXPECT_FALSE(transfer.HttpError());
    // A count of one shows that the stalled request was not quietly sent again.
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(HttpClientTest, TrickledReplyIsCutOffAtTheExchangeLimit) {
    // Two bytes a second stay above the stall rate, so only the overall limit can end it.
    ScriptedHttpServer server;
    // The body is 59 bytes, so at one byte every 500 ms it would need about 29 s, far beyond the
    // 1.5 s allowed below.
    server.Queue(ScriptedReply::Trickle(200, R"({"statusCode":200,"success":true,"data":{"shift_codes":[]}})",
                                        1, 500ms));
    HttpSettings settings;
    settings.exchangeTimeout = 1500ms;
    HttpClient client(settings);

    HttpTransfer transfer = client.Start(Get(server.BaseUrl() + "/codes"));
    ASSERT_TRUE(PollUntilDone(client, transfer));
    EXPECT_TRUE(transfer.NetworkError());
    EXPECT_FALSE(transfer.HttpError());
    EXPECT_NE(transfer.ErrorText().find("timed out"), std::string::npos) << transfer.ErrorText();
}

TEST(HttpClientTest, TrickledReplyWithinTheLimitArrivesWhole) {
    ScriptedHttpServer server;
    // At 40 bytes every 100 ms, 5 s leaves room for about 2000 bytes, while this body has 11. A
    // slow reply alone must not be taken for a failure.
    server.Queue(ScriptedReply::Trickle(200, R"({"ok":true})", 40, 100ms));
    HttpSettings settings;
    settings.exchangeTimeout = 5s;
    HttpClient client(settings);

    HttpTransfer transfer = client.Start(Get(server.BaseUrl() + "/codes"));
    ASSERT_TRUE(PollUntilDone(client, transfer));
    EXPECT_FALSE(transfer.NetworkError()) << transfer.ErrorText();
    EXPECT_EQ(transfer.StatusCode(), 200);
    EXPECT_EQ(transfer.ReplyText(), R"({"ok":true})");
}

TEST(HttpClientTest, OversizedReplyIsANetworkError) {
    ScriptedHttpServer server;
    server.Queue(ScriptedReply::Json(200, std::string(5000, 'x')));
    HttpSettings settings;
    // The reply is five times this limit. The error text is expected to name the limit, hence the
    // search for "1000" below.
    settings.maxReplyBytes = 1000;
    HttpClient client(settings);
    HttpTransfer transfer = client.Start(Get(server.BaseUrl() + "/codes"));
    ASSERT_TRUE(PollUntilDone(client, transfer));
    EXPECT_TRUE(transfer.NetworkError());
    EXPECT_NE(transfer.ErrorText().find("1000"), std::string::npos);
}

TEST(HttpClientTest, SendsMethodTargetHeadersAndBodyAsGiven) {
    struct Case {
        std::string method;
        std::string body;
    };
    // All rows run one after another on the same client, so a method or body left over from an
    // earlier exchange would show. The last row, a POST without a body, follows a PATCH that had
    // one.
    const std::vector<Case> cases{{"GET", ""},
                                  {"DELETE", ""},
                                  {"POST", R"({"username":"reader","password":"p"})"},
                                  {"PATCH", R"({"refresh_token":"abc"})"},
                                  {"POST", ""}};
    ScriptedHttpServer server;
    server.SetHandler([](const kftest::RecordedRequest&) { return ScriptedReply::Json(200, "{}"); });
    HttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        HttpRequest request{c.method,
                            server.BaseUrl() + "/sessions/-1",
                            {{"Content-Type", "application/json"}, {"Authorization", "token-1"}},
                            c.body};
        HttpTransfer transfer = client.Start(request);
        ASSERT_TRUE(PollUntilDone(client, transfer));
        ASSERT_FALSE(transfer.NetworkError()) << transfer.ErrorText();

        // Each exchange is complete before the next starts, so the last recorded request belongs
        // to this row.
        const auto recorded = server.Requests().back();
        EXPECT_EQ(recorded.method, c.method);
        EXPECT_EQ(recorded.target, "/sessions/-1");
        EXPECT_EQ(recorded.body, c.body);
        EXPECT_EQ(recorded.Header("Content-Type"), "application/json");
        EXPECT_EQ(recorded.Header("Authorization"), "token-1");
        // libcurl can add "Expect: 100-continue" to requests with a body and then wait for an
        // interim answer. The missing optional means the header was not sent at all.
        EXPECT_EQ(recorded.Header("Expect"), std::nullopt);
    }
}

TEST(HttpClientTest, AsksForGzipAndHandsOverTheDecodedReply) {
    // {"statusCode":200,"data":"xxx...x"} (200 x), gzip-coded.
    const std::string coded(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x2e\x49\x2c\x29\x2d\x76\xce\x4f\x49\x55"
        "\xb2\x32\x32\x30\xd0\x51\x4a\x49\x2c\x49\x54\xb2\x52\xaa\x18\x26\x40\xa9\x16\x00\x58\x47\x07"
        "\x6b\xe4\x00\x00\x00",
        51);
    // The explicit length of 51 above is needed because the coded bytes contain zeros: read as a
    // plain C string, they would end after three bytes.
    ScriptedHttpServer server;
    ScriptedReply reply = ScriptedReply::Json(200, coded);
    reply.headers.emplace_back("Content-Encoding", "gzip");
    server.Queue(reply);
    HttpClient client;

    HttpTransfer transfer = client.Start(Get(server.BaseUrl() + "/codes"));
    ASSERT_TRUE(PollUntilDone(client, transfer));

    ASSERT_FALSE(transfer.NetworkError()) << transfer.ErrorText();
    EXPECT_EQ(transfer.ReplyText(), R"({"statusCode":200,"data":")" + std::string(200, 'x') + "\"}");
    // The server sends its coded reply whatever was asked for, so the request header has to be
    // checked separately.
    const auto accepted = server.Requests().back().Header("Accept-Encoding");
    ASSERT_TRUE(accepted.has_value());
    EXPECT_NE(accepted->find("gzip"), std::string::npos) << *accepted;
}

// libcurl reads a custom header with nothing after the colon as an order to leave that header out;
// an empty value has to be passed with a semicolon in place of the colon.
TEST(HttpClientTest, EmptyHeaderValueIsSentNotDropped) {
    ScriptedHttpServer server;
    server.Queue(ScriptedReply::Json(200, "{}"));
    HttpClient client;
    HttpTransfer transfer =
        client.Start(HttpRequest{"GET", server.BaseUrl() + "/codes", {{"Authorization", ""}}, {}});
    ASSERT_TRUE(PollUntilDone(client, transfer));
    const auto recorded = server.Requests().at(0);
    EXPECT_EQ(recorded.Header("Authorization"), "");
}

TEST(HttpClientTest, PollReturnsWhileTheServerHasNotAnswered) {
    ScriptedHttpServer server;
    std::promise<void> release;
    // A shared_future can be copied into the handler, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    server.SetHandler([released](const kftest::RecordedRequest&) {
        released.wait();
        return ScriptedReply::Json(200, "late");
    });
    HttpClient client;
    HttpTransfer transfer = client.Start(Get(server.BaseUrl() + "/codes"));

    // Each Poll comes back although no reply can arrive until the server is released.
    while (server.RequestCount() == 0) {
        client.Poll();
        std::this_thread::sleep_for(1ms);
    }
    // The request has reached the server by now and the release comes only after this loop, so a
    // Poll that waited for the reply would never get out of it.
    for (int frame = 0; frame < 200; ++frame) {
        client.Poll();
    }
    EXPECT_FALSE(transfer.Done());

    release.set_value();
    ASSERT_TRUE(PollUntilDone(client, transfer));
    EXPECT_EQ(transfer.ReplyText(), "late");
}

TEST(HttpClientTest, ReleasingARunningExchangeStopsIt) {
    ScriptedHttpServer server;
    server.Queue(ScriptedReply::Hang());
    server.Queue(ScriptedReply::Json(200, "second"));
    HttpClient client;

    HttpTransfer hanging = client.Start(Get(server.BaseUrl() + "/one"));
    // Waits until the first request has arrived, so that it takes the queued Hang and the second
    // request gets the reply meant for it.
    while (server.RequestCount() == 0) {
        client.Poll();
        std::this_thread::sleep_for(1ms);
    }
    hanging.Release();
    EXPECT_EQ(client.RunningCount(), 0u);
    // A released transfer does not turn into a finished one, so code waiting on Done must not
    // release it first.
    EXPECT_FALSE(hanging.Done());

    // The same client must still be able to carry a new exchange after dropping one.
    HttpTransfer next = client.Start(Get(server.BaseUrl() + "/two"));
    ASSERT_TRUE(PollUntilDone(client, next));
    EXPECT_EQ(next.ReplyText(), "second");
}

TEST(HttpClientTest, ExchangeOutlivingItsClientReadsAsFailed) {
    ScriptedHttpServer server;
    server.Queue(ScriptedReply::Hang());
    // Declared outside the block so that it outlives the client.
    HttpTransfer transfer;
    {
        HttpClient client;
        transfer = client.Start(Get(server.BaseUrl() + "/codes"));
        client.Poll();
    }
    // No Poll can finish the exchange any more, so the transfer must read as done and failed, or a
    // caller waiting on it would wait forever.
    EXPECT_TRUE(transfer.Done());
    EXPECT_TRUE(transfer.NetworkError());
}

TEST(HttpClientTest, UnsupportedSchemeIsANetworkError) {
    HttpClient client;
    // libcurl itself can read file URLs, so the client has to refuse the scheme. The file exists
    // on ordinary Unix systems, and reading it would leave text in the reply.
    HttpTransfer transfer = client.Start(Get("file:///etc/passwd"));
    ASSERT_TRUE(PollUntilDone(client, transfer));
    EXPECT_TRUE(transfer.NetworkError());
    EXPECT_TRUE(transfer.ReplyText().empty());
}

}  // namespace
}  // namespace platform
