// keyfinch-server as a process: shutdown on SIGTERM, limits and timeouts on the wire, requests
// that are not HTTP at all, short token lifetimes from the command line, TLS, and two instances
// sharing one PostgreSQL database.
#include <signal.h>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <random>
#include <thread>

#include "support/HttpTestClient.h"
#include "support/PostgresCluster.h"
#include "support/RawConnection.h"
#include "support/ServerProcess.h"
#include "support/TestCertificate.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The tests also send this text byte for byte over raw sockets, where its length, 50 bytes,
// becomes the Content-Length.
constexpr const char* kReaderLogin = R"({"username":"reader","password":"reader-password"})";

using kftest::RawConnection;

bool WaitForLog(const kftest::ServerProcess& server, const std::string& text) {
    return server.WaitForLog(text);
}

// Signs in and returns the access token, or "" when no reply came. A failure is recorded with
// EXPECT, since ASSERT cannot be used in a function that returns a value, so the caller runs on
// and must cope with an empty token.
std::string Login(kftest::HttpTestClient& client, const std::string& body = kReaderLogin) {
    auto reply = client.Send("POST", "/sessions", body);
    EXPECT_TRUE(reply.ok() && reply.value().status == 201)
        << (reply.ok() ? reply.value().body : reply.error());
    return reply.ok() ? reply.value().Json()["data"].value("access_token", "") : "";
}

// Holds two connections in different states when the signal lands: one with its answer already
// read and nothing pending, one halfway through a request body. Shutdown must close the first,
// serve the second to its end and only then let the process exit.
TEST(ServerProcessTest, SigtermFinishesTheRequestUnderWayThenExitsZero) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    RawConnection idle(server.Port());
    // This request needs no login and is answered with 200. HTTP/1.1 keeps the connection open
    // afterwards, which leaves it idle but known to the server.
    idle.Write("DELETE /sessions/-1 HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_NE(idle.ReadResponse().find("200 OK"), std::string::npos);

    const std::string body = kReaderLogin;
    RawConnection busy(server.Port());
    busy.Write("DELETE /sessions/-1 HTTP/1.1\r\nHost: t\r\n\r\n");  // surely accepted before the signal
    EXPECT_NE(busy.ReadResponse().find("200 OK"), std::string::npos);
    // The header announces all 50 bytes but only the first 10 follow, so the server has a request
    // under way and cannot answer before the other 40 arrive.
    busy.Write("POST /sessions HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10));

    kill(server.Pid(), SIGTERM);
    // The rest of the body must not go out before the server has acted on the signal. Otherwise
    // the login could finish as an ordinary request on a connection that stays open, and the
    // checks below would test nothing about shutdown.
    ASSERT_TRUE(WaitForLog(server, "shutting down")) << server.Log();
    // The idle connection is closed without a word; the half-sent request still gets its answer.
    EXPECT_EQ(idle.ReadUntilClosed(), "");
    // The empty text above shows only that nothing was sent; this shows that the connection really
    // ended.
    EXPECT_TRUE(idle.Closed());
    busy.Write(body.substr(10));
    const std::string answer = busy.ReadUntilClosed();
    EXPECT_NE(answer.find("HTTP/1.1 201 Created"), std::string::npos) << answer;
    // The header tells the client not to send another request on a connection that would normally
    // be kept open.
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_TRUE(busy.Closed());
    // Waits for the process to end by itself after the signal; no Stop() is called here, so the
    // exit code is the one the shutdown led to.
    auto code = server.WaitForExit(30s);
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(code.value(), 0) << server.Log();
    // No new connections once it is gone.
    EXPECT_THROW(RawConnection{server.Port()}, boost::system::system_error);
}

// Sends each bad request on a connection of its own, because the server is expected to close it
// after the error reply. A normal login at the end shows that the same process still works.
TEST(ServerProcessTest, OversizedAndBrokenRequestsGetTheirStatusAndTheServerGoesOn) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    // One bad request: `what` labels failures, `bytes` goes out unchanged, so it can hold what an
    // HTTP client would refuse to build, and `status` is text because it is looked for both in the
    // status line and in the JSON body.
    struct Case {
        const char* what;
        std::string bytes;
        const char* status;
    };
    // The "huge body" case announces 70000 bytes but sends none, so its 413 has to come from the
    // header alone. The "huge header" case exceeds its limit with one field of 9000 characters.
    const std::vector<Case> cases{
        {"huge header", "GET /codes HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
         "431"},
        {"huge body", "POST /codes HTTP/1.1\r\nHost: t\r\nContent-Length: 70000\r\n\r\n", "413"},
        {"not HTTP", "HELLO THERE\r\n\r\n", "400"},
        {"bad length", "POST /sessions HTTP/1.1\r\nHost: t\r\nContent-Length: -5\r\n\r\n", "400"},
    };
    for (const auto& c : cases) {
        RawConnection connection(server.Port());
        connection.Write(c.bytes);
        const std::string answer = connection.ReadUntilClosed();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test: for the first case the answer must begin with "HTTP/1.1 431".
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << c.what << "\n" << answer;
        // Even a request that could not be parsed gets the JSON envelope, with the same number as
        // the status line, such as {"statusCode":431.
        EXPECT_NE(answer.find("{\"statusCode\":" + std::string(c.status)), std::string::npos) << c.what;
        EXPECT_TRUE(connection.Closed()) << c.what;
    }
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    EXPECT_FALSE(Login(client).empty());
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

// Sends the header alone and holds the body back until the interim answer arrives, as a client
// using Expect does. The final answer then comes on the same connection as a second response.
TEST(ServerProcessTest, ExpectContinueIsAnswered) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    const std::string body = kReaderLogin;
    RawConnection connection(server.Port());
    connection.Write("POST /sessions HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_NE(connection.ReadResponse().find("100 Continue"), std::string::npos);
    connection.Write(body);
    EXPECT_NE(connection.ReadResponse().find("201 Created"), std::string::npos);
}

TEST(ServerProcessTest, ASlowClientIsCutOffAfterTheReadTimeout) {
    kftest::ServerOptions options;
    // One second keeps the test short while staying well below the time the raw connection itself
    // is prepared to wait.
    options.extraServeArgs = {"--read-timeout", "1"};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    RawConnection slow(server.Port());
    // The empty line that ends a header is missing, so the server never has a complete request to
    // answer. It must close without sending even an error reply.
    slow.Write("GET /codes HTTP/1.1\r\nHost: t\r\n");  // and never the rest
    EXPECT_EQ(slow.ReadUntilClosed(), "");
    EXPECT_TRUE(slow.Closed()) << "still open after ten seconds";
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

// Sends 300 requests with random method, path, token and damaged body. No particular status is
// expected: each request must get a reply, in the JSON envelope, with a status below 500.
TEST(ServerProcessTest, RandomRequestsNeverBreakTheServer) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    const std::string admin = Login(client, R"({"username":"admin","password":"admin-password"})");
    // The fixed seed makes a failing request number repeatable with the same build. Some
    // expressions below draw several numbers in an order the language leaves open, so another
    // compiler may produce other requests.
    std::mt19937 random(1234);
    const std::vector<std::string> methods{"GET", "POST", "PATCH", "DELETE", "PUT", "OPTIONS"};
    // Besides ordinary paths these hold a negative id, a hexadecimal one, an escaped dot, a
    // doubled slash, an extra segment and a number of twenty digits that does not fit in 64 bits.
    const std::vector<std::string> paths{
        "/codes",    "/codes/1",    "/codes/-1",     "/codes/0x1",
        "/sessions", "/sessions/1", "/sessions/%2e", "/codes/99999999999999999999",
        "//codes",   "/codes/1/2"};
    const std::string valid = R"({"code":"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY","reward":"r","platform":"p",)"
                              R"("game":"Borderlands 1","discovery":"now","expiry":"never"})";
    for (int i = 0; i < 300; ++i) {
        std::string body = valid;
        // Zero to three edits, so about one body in four goes out undamaged and gets past JSON
        // parsing.
        const int edits = static_cast<int>(random() % 4);
        // Erasing can use up the whole body, and the remainder by its size below would then divide
        // by zero.
        for (int e = 0; e < edits && !body.empty(); ++e) {
            const auto at = random() % body.size();
            switch (random() % 3) {
                case 0:
                    // Any byte value can appear, including NUL and bytes that are not valid UTF-8.
                    body[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    // Removes one to eight characters; erase stops at the end of the string, so a
                    // position near the end needs no special care.
                    body.erase(at, 1 + random() % 8);
                    break;
                default:
                    // Inserts one to three copies of a character that matters to a JSON parser.
                    // The literal holds exactly ten characters, so the remainder by 10 reaches
                    // each of them and never the terminator; keep the two in step.
                    body.insert(at, std::string(1 + random() % 3, "{}[]\",:\\0n"[random() % 10]));
            }
        }
        // About four requests in five carry the admin token, the others one that was never issued,
        // so both the accepted and the refused path are exercised.
        const auto reply =
            client.SendAuthorized(methods[random() % methods.size()], paths[random() % paths.size()],
                                  random() % 5 ? admin : std::string("junk"), body);
        ASSERT_TRUE(reply.ok()) << "request " << i << ": " << reply.error() << "\n" << server.Log();
        const auto envelope = reply.value().Json();
        ASSERT_TRUE(envelope.is_object()) << reply.value().body;
        // The status in the body must agree with the one on the wire, whichever handler or error
        // path made the reply.
        EXPECT_EQ(envelope["statusCode"], reply.value().status);
        EXPECT_LT(reply.value().status, 500) << reply.value().body;
    }
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

TEST(ServerProcessTest, ShortLifetimesFromTheCommandLine) {
    kftest::ServerOptions options;
    options.accessLifetime = 0s;  // every access token is expired at once; refresh tokens live
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto login = client.Send("POST", "/sessions", kReaderLogin);
    ASSERT_TRUE(login.ok());
    const auto data = login.value().Json()["data"];
    const std::string access = data["access_token"], refresh = data["refresh_token"];
    const std::string path = "/sessions/" + std::to_string(data["session_id"].get<int>());
    EXPECT_EQ(client.SendAuthorized("GET", "/codes", access).value().status, 401);
    // The access token in this request has already expired, yet the refresh must succeed:
    // otherwise a client could never renew a session after its access token ran out. The nested
    // braces build a JSON object with one member.
    auto refreshed = client.SendAuthorized("PATCH", path, access, json{{"refresh_token", refresh}}.dump());
    ASSERT_EQ(refreshed.value().status, 200) << refreshed.value().body;
    const std::string newAccess = refreshed.value().Json()["data"]["access_token"];
    // The renewed token has a lifetime of zero as well, so this shows that logging out also
    // answers 200 to an expired token.
    EXPECT_EQ(client.SendAuthorized("DELETE", path, newAccess).value().status, 200);

    // With both lifetimes at zero the refresh token is expired too, and the same PATCH that worked
    // above must now be refused.
    kftest::ServerOptions dead;
    dead.accessLifetime = 0s;
    dead.refreshLifetime = 0s;
    kftest::ServerProcess deadServer(dead);
    ASSERT_TRUE(deadServer.Start().ok()) << deadServer.Log();
    kftest::HttpTestClient deadClient("127.0.0.1", deadServer.Port());
    auto deadLogin = deadClient.Send("POST", "/sessions", kReaderLogin).value().Json()["data"];
    auto refused =
        deadClient.SendAuthorized("PATCH", "/sessions/" + std::to_string(deadLogin["session_id"].get<int>()),
                                  deadLogin["access_token"].get<std::string>(),
                                  json{{"refresh_token", deadLogin["refresh_token"]}}.dump());
    EXPECT_EQ(refused.value().status, 401);
}

// Takes each secret through the server by its usual way: the password in a login, the access token
// in a header, the refresh token in a body, and a wrong password in a login that fails.
TEST(ServerProcessTest, LogsNeitherPasswordsNorTokens) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto login = client.Send("POST", "/sessions", kReaderLogin).value().Json()["data"];
    const std::string access = login["access_token"], refresh = login["refresh_token"];
    EXPECT_EQ(client.SendAuthorized("GET", "/codes", access).value().status, 200);
    EXPECT_EQ(client
                  .SendAuthorized("PATCH", "/sessions/" + std::to_string(login["session_id"].get<int>()),
                                  access, json{{"refresh_token", refresh}}.dump())
                  .value()
                  .status,
              200);
    EXPECT_EQ(client.Send("POST", "/sessions", R"({"username":"reader","password":"wrong-password"})")
                  .value()
                  .status,
              401);
    // The log is read only after the server has stopped, so that lines written late are searched
    // as well.
    ASSERT_TRUE(server.Stop().ok());
    const std::string log = server.Log();
    // Proves that requests are logged at all; with an empty log the searches below would succeed
    // without showing anything.
    EXPECT_NE(log.find("\"GET /codes\" 200"), std::string::npos) << log;
    for (const std::string& secret :
         {std::string("reader-password"), std::string("wrong-password"), access, refresh}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST(ServerProcessTest, APortAnotherServerListensOnIsRefusedAndTheFirstGoesOn) {
    // Each thread of the first listens on a socket of its own in one port group; a second
    // instance started on the same port must still fail as the port is taken, not share it.
    kftest::ServerOptions options;
    options.threads = 4;
    kftest::ServerProcess first(options);
    ASSERT_TRUE(first.Start().ok()) << first.Log();
    // The command has to end by itself with an error. A second server that managed to share the
    // port would keep running instead.
    auto second = first.RunCommand({"serve", "--listen", "127.0.0.1:" + std::to_string(first.Port()),
                                    "--threads", "4", "--access-log", "off"});
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_NE(second.value().exitCode, 0);
    EXPECT_NE(second.value().output.find("cannot listen on 127.0.0.1:" + std::to_string(first.Port())),
              std::string::npos)
        << second.value().output;
    // The kernel picks the socket for each connection, so eight of them make it likely, though not
    // certain, that several of the four threads are tried.
    for (int i = 0; i < 8; ++i) {  // new connections, spread over the first server's sockets
        kftest::HttpTestClient fresh("127.0.0.1", first.Port());
        auto health = fresh.Send("GET", "/healthz");
        ASSERT_TRUE(health.ok() && health.value().status == 200) << first.Log();
    }
}

TEST(ServerProcessTest, ServesHttpsWithTheGivenCertificate) {
    // Declared before the server, so the folder with the certificate and key is removed only after
    // the server object is gone.
    kftest::TempFolder keys("keyfinch-tls");
    const auto certFile = keys.Path() / "cert.pem", keyFile = keys.Path() / "key.pem";
    const common::Status written = kftest::WriteSelfSignedCertificate(certFile, keyFile);
    ASSERT_TRUE(written.ok()) << written.error();
    kftest::ServerOptions options;
    options.extraServeArgs = {"--tls-cert", certFile.string(), "--tls-key", keyFile.string()};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    EXPECT_NE(server.Log().find("(TLS)"), std::string::npos);

    namespace beast = boost::beast;
    namespace http = beast::http;
    net::io_context io;
    net::ssl::context tls(net::ssl::context::tls_client);
    // The certificate is self-signed and therefore its own issuer; loading it as the trusted one
    // lets verification succeed without the system's certificates, and makes the handshake fail if
    // the server presents another.
    tls.load_verify_file(certFile.string());
    tls.set_verify_mode(net::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(io, tls);
    beast::get_lowest_layer(stream).expires_after(10s);
    beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.Port()));
    stream.handshake(net::ssl::stream_base::client);
    http::request<http::string_body> request(http::verb::post, "/sessions", 11);
    request.set(http::field::host, "127.0.0.1");
    request.body() = kReaderLogin;
    // Sets Content-Length from the body, so it has to come after the body is filled in.
    request.prepare_payload();
    http::write(stream, request);
    // Shared by all reads on this stream: bytes read beyond one response stay in it and belong to
    // the next.
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    EXPECT_EQ(response.result_int(), 201u) << response.body();

    // The kept replies of the code list go out whole over TLS too, in either form.
    const std::string token = nlohmann::json::parse(response.body())["data"]["access_token"];
    // Both forms are requested over the same TLS connection, so a reply cut short or too long
    // would also upset the one after it.
    for (const bool gzip : {false, true}) {
        http::request<http::empty_body> get(http::verb::get, "/codes", 11);
        get.set(http::field::host, "127.0.0.1");
        get.set(http::field::authorization, token);
        if (gzip) {
            get.set(http::field::accept_encoding, "gzip");
        }
        http::write(stream, get);
        http::response<http::string_body> codes;
        http::read(stream, buffer, codes);
        EXPECT_EQ(codes.result_int(), 200u) << gzip;
        // A field that is absent reads as an empty string, so the plain reply must carry no
        // Content-Encoding.
        EXPECT_EQ(codes[http::field::content_encoding], gzip ? "gzip" : "") << gzip;
        if (!gzip) {
            EXPECT_TRUE(nlohmann::json::parse(codes.body(), nullptr, false)["data"]["shiftCodes"].is_array());
        } else {
            // Beast hands over the body as it was sent, without unpacking it, so the compressed
            // bytes can be checked directly.
            EXPECT_EQ(codes.body().substr(0, 2), "\x1f\x8b");  // the gzip magic
        }
    }

    // Plain HTTP on the TLS port gets no HTTP answer.
    RawConnection plain(server.Port());
    plain.Write("DELETE /sessions/-1 HTTP/1.1\r\nHost: t\r\n\r\n");
    // The same request gets 200 on a plain port. Here only that answer is ruled out, so the server
    // may close silently or send a TLS alert first.
    EXPECT_EQ(plain.ReadUntilClosed().find("HTTP/1.1 200"), std::string::npos);
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

TEST(ServerProcessTest, TwoInstancesShareOnePostgresDatabase) {
    auto url = kftest::PostgresOrSkip();
    // Skipping inside the helper does not leave this function, so the test has to return by
    // itself.
    if (!url) {
        return;
    }
    kftest::ServerOptions first;
    first.database = url.value();
    kftest::ServerProcess a(first);
    ASSERT_TRUE(a.Start().ok()) << a.Log();
    // Copies the database URL with the other options. The second server starts only once the first
    // is up, because it relies on the accounts and codes the first has put into the database.
    kftest::ServerOptions second = first;
    second.accounts.clear();  // already in the shared database
    second.codesFile.clear();
    kftest::ServerProcess b(second);
    ASSERT_TRUE(b.Start().ok()) << b.Log();

    kftest::HttpTestClient toA("127.0.0.1", a.Port()), toB("127.0.0.1", b.Port());
    const std::string admin = Login(toA, R"({"username":"admin","password":"admin-password"})");
    // The token was issued by A, so B can accept it only by way of the shared database.
    const std::string etagBefore = toB.SendAuthorized("GET", "/codes", admin).value().Header("etag");
    EXPECT_EQ(toA.SendAuthorized("GET", "/codes", admin).value().Header("etag"), etagBefore)
        << "same list, same tag, whichever instance answers";

    auto posted = toA.SendAuthorized(
        "POST", "/codes", admin,
        R"({"code":"SHARE-DDDDD-DDDDD-DDDDD-DDDDD","reward":"1 Golden Key",)"
        R"("platform":"Universal","game":"Borderlands 1","discovery":"now","expiry":"never"})");
    ASSERT_EQ(posted.value().status, 201) << posted.value().body;
    // B learns of the new code some time after A has answered, so it is asked repeatedly: up to
    // 500 times with 10 ms between, which allows at least five seconds before the test fails.
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
        seen =
            toB.SendAuthorized("GET", "/codes", admin).value().body.find("SHARE-DDDDD") != std::string::npos;
        if (!seen) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_TRUE(seen) << "instance B never showed the code posted through A";
}

}  // namespace
