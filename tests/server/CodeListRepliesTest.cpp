// GET /codes as the kept replies serve it, over real sockets to the real keyfinch-server: the
// choice between the plain and the gzip form by Accept-Encoding, a gzip body that decodes to the
// plain one, 304 and HEAD for each form, a Date that follows the clock, and many kept replies on
// one kept-alive connection, pipelined requests included, each framed right and in order.
#include <gtest/gtest.h>

#include <thread>

#include "server/AcceptEncoding.h"
#include "server/HttpDate.h"
#include "support/Gunzip.h"
#include "support/HttpTestClient.h"
#include "support/RawConnection.h"
#include "support/ServerProcess.h"

namespace {

using kftest::Gunzip;
using kftest::RawConnection;

// A response as RawConnection reads it, split into what the tests look at.
struct Response {
    // The whole reply, status line and headers and body, as it came off the socket. The methods
    // below cut it up on demand, and the first blank line is where the headers stop.
    std::string text;
    // Includes the protocol version, so a test comparing this also tells an HTTP/1.1 answer from
    // an HTTP/1.0 one.
    std::string Status() const { return text.substr(0, text.find("\r\n")); }
    // Returns the first header spelled exactly like this, case included, or an empty string when
    // there is none. The search starts at a line break, so a name that is only the tail of a
    // longer one does not match, and a hit beyond the blank line belongs to the body and is
    // refused.
    std::string Header(const std::string& name) const {
        const auto end = text.find("\r\n\r\n");
        const auto at = text.find("\r\n" + name + ": ");
        if (at == std::string::npos || at > end) {
            return {};
        }
        // Four more than the name covers the line break before it and the colon and space after
        // it: for "Date" the value starts 8 characters past the match.
        const auto begin = at + name.size() + 4;
        return text.substr(begin, text.find("\r\n", begin) - begin);
    }
    // Needed beside Header(), whose empty result cannot tell a missing header from one with an
    // empty value.
    bool HasHeader(const std::string& name) const {
        const auto at = text.find("\r\n" + name + ": ");
        return at != std::string::npos && at < text.find("\r\n\r\n");
    }
    // The text must hold the blank line; the 4 skips its two line breaks.
    std::string Body() const { return text.substr(text.find("\r\n\r\n") + 4); }
};

// The flag says whether the gzip form is chosen for that header value. A weight below 1 still wins
// while identity is not named, as in "gzip;q=0.5x"-free entries such as "gzip;Q=0.5", but loses
// once identity is named with a higher one. A higher weight for br changes nothing.
TEST(AcceptEncodingTest, NegotiationTable) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"", false},
        {"gzip", true},
        {"GZip", true},
        {"x-gzip", true},
        {"deflate, gzip, br", true},
        {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"gzip;q=0.001", true},
        {"gzip;Q=0.5", true},
        {"*", true},
        {"*;q=0", false},
        {"gzip;q=0, *", false},  // the named coding wins over the wildcard
        {"identity", false},
        {"deflate, br", false},
        {"identity;q=1, gzip;q=0.5", false},  // the client prefers the plain form
        {"identity;q=0.5, gzip", true},
        {"gzip;q=2", false},  // malformed q-values refuse their coding
        {"gzip;q=0.5x", false},
        {"gzip;q=1.5", false},
        {"gzip;q=", false},
        {" , ,gzip ; q=0.9 ,", true},
    };
    for (const auto& [value, gzip] : cases) {
        EXPECT_EQ(server::AcceptsGzip(value), gzip) << "Accept-Encoding: " << value;
    }
}

// GoogleTest builds a new fixture for each test, so each one starts its own server process, logs
// in afresh and fetches its own plain reply to compare against.
class CodeListRepliesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // running server, a token and a good plain reply.
        ASSERT_TRUE(server_.Start().ok()) << server_.Log();
        kftest::HttpTestClient client("127.0.0.1", server_.Port());
        auto login =
            client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
        ASSERT_TRUE(login.ok() && login.value().status == 201);
        token_ = login.value().Json()["data"]["access_token"];
        // Has to follow the login, because Request() puts token_ into the header.
        plain_ = Get();
        ASSERT_EQ(plain_.Status(), "HTTP/1.1 200 OK") << plain_.text;
        // This reply is the reference for body and ETag in the tests; were it compressed, the
        // comparisons with decoded gzip bodies would mean nothing.
        ASSERT_FALSE(plain_.HasHeader("Content-Encoding"));
    }

    // The extra headers must be whole lines, each with its own line break, or empty. The break
    // appended at the end then forms the blank line that finishes the request.
    std::string Request(const std::string& method, const std::string& extraHeaders) const {
        return method + " /codes HTTP/1.1\r\nHost: t\r\nAuthorization: " + token_ + "\r\n" + extraHeaders +
               "\r\n";
    }
    // Opens a new connection for each call. Tests about several replies on one connection hold a
    // RawConnection of their own instead.
    Response Get(const std::string& extraHeaders = {}) {
        RawConnection connection(server_.Port());
        connection.Write(Request("GET", extraHeaders));
        return Response{connection.ReadResponse()};
    }

    kftest::ServerProcess server_;
    std::string token_;
    Response plain_;
};

TEST_F(CodeListRepliesTest, AcceptEncodingChoosesTheFormAndGzipDecodesToThePlainBody) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", false},
        {"Accept-Encoding: gzip\r\n", true},
        {"Accept-Encoding: deflate, gzip;q=0.5\r\n", true},
        {"Accept-Encoding: gzip;q=0\r\n", false},
        {"Accept-Encoding: identity\r\n", false},
        {"Accept-Encoding: *\r\n", true},
    };
    // The gzip tag is the plain one with -gz put inside the closing quote: "abc" becomes "abc-gz".
    const std::string gzipEtag = plain_.Header("ETag").substr(0, plain_.Header("ETag").size() - 1) + "-gz\"";
    for (const auto& [header, gzip] : cases) {
        const Response reply = Get(header);
        EXPECT_EQ(reply.Status(), "HTTP/1.1 200 OK") << header;
        // Expected on the plain form too, since a cache that stored it must also know that the
        // answer depends on Accept-Encoding.
        EXPECT_EQ(reply.Header("Vary"), "Accept-Encoding") << header;
        EXPECT_EQ(reply.Header("Content-Type"), "application/json") << header;
        EXPECT_EQ(reply.Header("Cache-Control"), "private, no-cache") << header;
        // Counts the bytes as sent, so for gzip it is the compressed size.
        EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.Body().size())) << header;
        EXPECT_EQ(reply.Header("Server"), "keyfinch-server") << header;
        if (gzip) {
            EXPECT_EQ(reply.Header("Content-Encoding"), "gzip") << header;
            EXPECT_EQ(reply.Header("ETag"), gzipEtag) << header;
            EXPECT_LT(reply.Body().size(), plain_.Body().size()) << header;
            EXPECT_EQ(Gunzip(reply.Body()), plain_.Body()) << header;
        } else {
            EXPECT_FALSE(reply.HasHeader("Content-Encoding")) << header;
            EXPECT_EQ(reply.Header("ETag"), plain_.Header("ETag")) << header;
            EXPECT_EQ(reply.Body(), plain_.Body()) << header;
        }
    }
}

TEST_F(CodeListRepliesTest, EachFormAnswersItsOwnEtagWith304AndHeadWithItsLength) {
    const Response gzip = Get("Accept-Encoding: gzip\r\n");
    ASSERT_EQ(gzip.Header("Content-Encoding"), "gzip");
    struct Case {
        const char* what;
        std::string headers;
        const char* status;
    };
    const std::string plainTag = plain_.Header("ETag");
    const std::string gzipTag = gzip.Header("ETag");
    const std::vector<Case> cases{
        {"plain, its tag", "If-None-Match: " + plainTag + "\r\n", "HTTP/1.1 304 Not Modified"},
        {"plain, weak tag in a list", "If-None-Match: \"x\", W/" + plainTag + "\r\n",
         "HTTP/1.1 304 Not Modified"},
        {"gzip, its tag", "Accept-Encoding: gzip\r\nIf-None-Match: " + gzipTag + "\r\n",
         "HTTP/1.1 304 Not Modified"},
        {"gzip, *", "Accept-Encoding: gzip\r\nIf-None-Match: *\r\n", "HTTP/1.1 304 Not Modified"},
        // The other form's tag validates the other form only.
        {"plain, gzip tag", "If-None-Match: " + gzipTag + "\r\n", "HTTP/1.1 200 OK"},
        {"gzip, plain tag", "Accept-Encoding: gzip\r\nIf-None-Match: " + plainTag + "\r\n",
         "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        const Response reply = Get(c.headers);
        EXPECT_EQ(reply.Status(), c.status) << c.what;
        // A 304 has to carry Vary and an ETag just as a 200 does, so these checks stand outside
        // the branch below.
        EXPECT_EQ(reply.Header("Vary"), "Accept-Encoding") << c.what;
        EXPECT_FALSE(reply.Header("ETag").empty()) << c.what;
        if (reply.Status() == "HTTP/1.1 304 Not Modified") {
            EXPECT_EQ(reply.Body(), "") << c.what;
            EXPECT_FALSE(reply.HasHeader("Content-Length")) << c.what;
            EXPECT_FALSE(reply.HasHeader("Content-Encoding")) << c.what;
        }
    }

    // HEAD: the header of the matching GET, without its body, on one connection.
    RawConnection connection(server_.Port());
    // Pointers rather than copies, so that comparing addresses tells which of the two forms is
    // being asked for.
    for (const Response* get : std::vector<const Response*>{&plain_, &gzip}) {
        const bool isGzip = get == &gzip;
        connection.Write(Request("HEAD", isGzip ? "Accept-Encoding: gzip\r\n" : ""));
        // A HEAD reply announces a length but sends no such bytes, so the reader is told not to
        // expect a body.
        const Response head{connection.ReadResponse(/*toHead=*/true)};
        EXPECT_EQ(head.Status(), "HTTP/1.1 200 OK");
        EXPECT_EQ(head.Header("Content-Length"), std::to_string(get->Body().size())) << isGzip;
        EXPECT_EQ(head.Header("ETag"), get->Header("ETag")) << isGzip;
        // For the plain form both sides are empty, as Header() gives an empty string for a missing
        // header.
        EXPECT_EQ(head.Header("Content-Encoding"), get->Header("Content-Encoding")) << isGzip;
        EXPECT_EQ(head.Body(), "") << isGzip;
    }
    // Body bytes wrongly sent after a HEAD would still be in the stream and be read as the start
    // of this reply, spoiling its status line.
    connection.Write("GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Response{connection.ReadResponse()}.Status(), "HTTP/1.1 200 OK") << "framed after the HEADs";
}

TEST_F(CodeListRepliesTest, DateFollowsTheClock) {
    RawConnection connection(server_.Port());
    connection.Write(Request("GET", ""));
    const auto first = server::ParseHttpDate(Response{connection.ReadResponse()}.Header("Date"));
    ASSERT_TRUE(first);
    // Asked again until the clock has moved on to the next second (a stale cached Date never does).
    std::optional<std::time_t> second;
    // Measured on the steady clock, so a change of the system time cannot stretch or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connection.Write(Request("GET", ""));
        second = server::ParseHttpDate(Response{connection.ReadResponse()}.Header("Date"));
        ASSERT_TRUE(second);
    } while (*second == *first && std::chrono::steady_clock::now() < deadline);
    // Fails when the loop ran into its deadline with the Date unchanged, and also if the Date went
    // backwards.
    EXPECT_GT(*second, *first);
    // Read after the last reply, so a correct Date cannot lie ahead of it. The lower bound leaves
    // 5 seconds for a slow run.
    const std::time_t now = std::time(nullptr);
    EXPECT_LE(*second, now);
    EXPECT_GE(*second, now - 5);
}

TEST_F(CodeListRepliesTest, KeptAliveAndPipelinedRepliesComeWholeAndInOrder) {
    const std::string etag = plain_.Header("ETag");
    struct Step {
        std::string request;
        const char* status;
        bool gzip;
        bool head = false;
    };
    // Replies with and without a body alternate, so a framing mistake in one shows up in the next.
    // The last step sends no token, and the rounds below go on after it on the same connection, so
    // a 401 must not close it.
    const std::vector<Step> steps{
        {Request("GET", ""), "HTTP/1.1 200 OK", false},
        {Request("GET", "If-None-Match: " + etag + "\r\n"), "HTTP/1.1 304 Not Modified", false},
        {Request("GET", "Accept-Encoding: gzip\r\n"), "HTTP/1.1 200 OK", true},
        {"GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 200 OK", false},
        {Request("HEAD", "Accept-Encoding: gzip\r\n"), "HTTP/1.1 200 OK", true, true},
        {"GET /codes HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 401 Unauthorized", false},
    };
    // No Connection header is expected, as HTTP/1.1 keeps a connection open by default. Bodies are
    // compared only for a successful GET of /codes; the 304, 401, HEAD and health replies are
    // checked by status alone.
    const auto check = [&](const Step& step, const Response& reply, const std::string& what) {
        EXPECT_EQ(reply.Status(), step.status) << what;
        EXPECT_FALSE(reply.HasHeader("Connection")) << what;
        // Wrapped in a std::string because comparing two character pointers would compare
        // addresses.
        if (std::string(step.status) == "HTTP/1.1 200 OK" &&
            step.request.find("/codes") != std::string::npos && !step.head) {
            EXPECT_EQ(step.gzip ? Gunzip(reply.Body()) : reply.Body(), plain_.Body()) << what;
        }
    };

    // One at a time on one connection, many rounds.
    RawConnection connection(server_.Port());
    // 50 rounds of 6 steps make 300 replies on this connection.
    for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            connection.Write(steps[i].request);
            check(steps[i], Response{connection.ReadResponse(steps[i].head)},
                  "round " + std::to_string(round) + " step " + std::to_string(i));
        }
    }

    // All at once, three times over, in one write: answered in the order sent.
    std::string pipelined;
    // 3 rounds of 6 steps put 18 requests into a single write before any reply is read.
    for (int round = 0; round < 3; ++round) {
        for (const Step& step : steps) {
            pipelined += step.request;
        }
    }
    RawConnection pipe(server_.Port());
    pipe.Write(pipelined);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Replies carry nothing that names their request, so position alone pairs them with
            // the steps, and one out of order fails here.
            check(steps[i], Response{pipe.ReadResponse(steps[i].head)},
                  "pipelined " + std::to_string(round) + " step " + std::to_string(i));
        }
    }

    // A client that asks to close gets its reply, marked so, and then the end of the stream.
    RawConnection closing(server_.Port());
    closing.Write(Request("GET", "Accept-Encoding: gzip\r\nConnection: close\r\n"));
    // Read up to the end of the stream, so a server that left the connection open would not pass
    // as having closed it.
    const Response last{closing.ReadUntilClosed()};
    EXPECT_EQ(last.Status(), "HTTP/1.1 200 OK");
    EXPECT_EQ(last.Header("Connection"), "close");
    EXPECT_EQ(Gunzip(last.Body()), plain_.Body());
    EXPECT_TRUE(closing.Closed());

    // HTTP/1.0 is answered by the general writer, with the same headers.
    RawConnection old(server_.Port());
    // HTTP/1.0 needs no Host header and closes after the reply unless asked otherwise, hence the
    // read until the end of the stream.
    old.Write("GET /codes HTTP/1.0\r\nAuthorization: " + token_ + "\r\nAccept-Encoding: gzip\r\n\r\n");
    const Response older{old.ReadUntilClosed()};
    EXPECT_EQ(older.Status(), "HTTP/1.0 200 OK");
    EXPECT_EQ(older.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(older.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(Gunzip(older.Body()), plain_.Body());
}

}  // namespace
