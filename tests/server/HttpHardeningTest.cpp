// keyfinch-server against a hostile client, over real sockets: request framing by the HTTP/1.1
// rules, bounded memory per connection, replies that reach the client before the connection
// closes, HEAD, Date, the health check, accept failures, the access log's escaping and SIGHUP.
#include <signal.h>
#include <sys/resource.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/PostgresCluster.h"
#include "support/RawConnection.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using kftest::RawConnection;

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

std::string Header(const std::string& reply, const std::string& name) {
    const auto at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return {};
    }
    const auto begin = at + name.size() + 4;
    return reply.substr(begin, reply.find("\r\n", begin) - begin);
}

const std::string kSmuggled = "GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n";

TEST(HttpHardeningTest, FramingTable) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    struct Case {
        const char* what;
        std::string bytes;
        const char* status;  // of the one reply; the connection then closes
    };
    const std::string post = "POST /sessions HTTP/1.1\r\nHost: t\r\n";
    const std::vector<Case> cases{
        // A second request hidden in a body whose end the server cannot know must not be answered.
        {"final coding xchunked", post + "Transfer-Encoding: xchunked\r\n\r\n" + kSmuggled, "400"},
        {"chunked, then gzip", post + "Transfer-Encoding: chunked, gzip\r\n\r\n" + kSmuggled, "400"},
        {"identity", post + "Transfer-Encoding: identity\r\n\r\n" + kSmuggled, "400"},
        {"chunked and a length",
         post + "Transfer-Encoding: chunked\r\nContent-Length: 40\r\n\r\n0\r\n\r\n" + kSmuggled, "400"},
        {"no Host", "GET /healthz HTTP/1.1\r\n\r\n", "400"},
        {"two Hosts", "GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "400"},
        {"long chunk extension", post + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(200 * 1024, 'x'),
         "400"},
        {"long trailer",
         post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-Trailer: " + std::string(200 * 1024, 'x'), "400"},
        {"long header", "GET /healthz HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(200 * 1024, 'x'), "431"},
        // 8,200 bytes in all, over the 8 KiB cap by a little, arriving in one piece.
        {"header just over the cap",
         "GET /healthz HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(8157, 'x') + "\r\n\r\n", "431"},
    };
    for (const auto& c : cases) {
        RawConnection connection(server.Port());
        connection.TryWrite(c.bytes);  // the server may refuse before all of it is sent
        const std::string answer = connection.ReadUntilClosed();
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << c.what << "\n" << answer;
        EXPECT_EQ(Occurrences(answer, "HTTP/1.1 "), 1u) << c.what << ": nothing after the refusal\n"
                                                        << answer;
        EXPECT_NE(Header(answer, "Connection"), "keep-alive") << c.what;
        EXPECT_FALSE(Header(answer, "Date").empty()) << c.what;
        EXPECT_TRUE(connection.Closed()) << c.what;
    }

    // HTTP/1.0 needs no Host; a chunked body that follows the rules is read as one.
    RawConnection old(server.Port());
    old.Write("GET /healthz HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.ReadUntilClosed().rfind("HTTP/1.0 200", 0), 0u);
    RawConnection chunked(server.Port());
    const std::string login = R"({"username":"reader","password":"reader-password"})";
    chunked.Write(post + "Transfer-Encoding: chunked\r\n\r\n5;note=\"first\"\r\n" + login.substr(0, 5) +
                  "\r\n" + fmt::format("{:x}", login.size() - 5) + "\r\n" + login.substr(5) +
                  "\r\n0\r\nX-T: 1\r\n\r\n");
    EXPECT_NE(chunked.ReadResponse().find("201 Created"), std::string::npos);
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

TEST(HttpHardeningTest, HeadAnswersAsGetWithoutTheBody) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto login = client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
    ASSERT_EQ(login.value().status, 201);
    const std::string token = login.value().Json()["data"]["access_token"];
    const auto get = client.SendAuthorized("GET", "/codes", token).value();

    // On one kept-alive connection: HEAD, HEAD without a token, then GET; each reply framed right.
    RawConnection connection(server.Port());
    connection.Write("HEAD /codes HTTP/1.1\r\nHost: t\r\nAuthorization: " + token + "\r\n\r\n");
    const std::string head = connection.ReadResponse(/*toHead=*/true);
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    EXPECT_EQ(Header(head, "Content-Length"), std::to_string(get.body.size()));
    EXPECT_EQ(Header(head, "ETag"), get.Header("etag"));
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");
    connection.Write("HEAD /codes HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(connection.ReadResponse(true).rfind("HTTP/1.1 401", 0), 0u);
    connection.Write("HEAD /healthz HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(connection.ReadResponse(true).rfind("HTTP/1.1 200", 0), 0u);
    connection.Write("GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n");
    const std::string health = connection.ReadResponse();
    EXPECT_NE(health.find(R"({"statusCode":200,"success":true)"), std::string::npos) << health;
    EXPECT_EQ(Header(health, "Allow"), "");
    // Wherever GET is allowed, so is HEAD.
    connection.Write("DELETE /healthz HTTP/1.1\r\nHost: t\r\n\r\n");
    const std::string refused = connection.ReadResponse();
    EXPECT_EQ(refused.rfind("HTTP/1.1 405", 0), 0u);
    EXPECT_EQ(Header(refused, "Allow"), "GET, HEAD");
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

TEST(HttpHardeningTest, MemoryStaysBoundedUnderLongExtensionsAndTrailers) {
    kftest::ServerOptions options;
    options.threads = 4;
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    const long before = kftest::ResidentKib(server.Pid(), "VmHWM");
    ASSERT_GT(before, 0);
    const std::string piece(64 * 1024, 'x');
    const std::string post = "POST /sessions HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Four connections at once, each offering 64 MiB that a careless parser would keep.
    std::vector<std::thread> senders;
    std::vector<std::string> answers(4);
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&, i] {
            RawConnection connection(server.Port());
            bool open = connection.TryWrite(post + (i % 2 ? "1;" : "0\r\nX-Trailer: "));
            for (int sent = 0; open && sent < 1024; ++sent) {
                open = connection.TryWrite(piece);
            }
            answers[static_cast<std::size_t>(i)] = connection.ReadUntilClosed();
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    const long after = kftest::ResidentKib(server.Pid(), "VmHWM");
    EXPECT_LT(after - before, 32 * 1024) << "peak RSS grew from " << before << " KiB to " << after << " KiB";
    // The refusal itself may be lost to the reset of a client that kept sending; the server goes on.
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    EXPECT_EQ(client.Send("GET", "/healthz", "").value().status, 200);
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

TEST(HttpHardeningTest, A413ReachesAClientThatSendsItsWholeBody) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    for (const std::size_t size : {std::size_t{70'000}, std::size_t{900'000}}) {
        RawConnection connection(server.Port());
        // A client that does not wait for 100-continue: it is still sending its body when the
        // refusal is sent, and sends the rest before it reads. Were the connection closed with
        // that body unread, the rest would meet a reset.
        const std::string body(size, 'x');
        ASSERT_TRUE(connection.TryWrite("POST /codes HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                                        std::to_string(size) + "\r\n\r\n" + body.substr(0, 1000)));
        ASSERT_TRUE(connection.WaitReadable()) << size << ": the refusal comes before the whole body";
        EXPECT_TRUE(connection.TryWrite(std::string_view(body).substr(1000))) << size;
        const std::string answer = connection.ReadUntilClosed();
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << size << "\n" << answer;
        EXPECT_NE(answer.find(R"({"statusCode":413)"), std::string::npos) << size;
    }
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

TEST(HttpHardeningTest, HealthTellsWhetherTheStoreAnswers) {
    auto url = kftest::PostgresOrSkip();
    if (!url) {
        return;
    }
    kftest::ServerOptions options;
    options.database = url.value();
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto healthy = client.Send("GET", "/healthz", "").value();
    EXPECT_EQ(healthy.status, 200) << healthy.body;

    ASSERT_TRUE(kftest::PostgresCluster::Shared().DropDatabase(url.value()).ok());
    auto sick = client.Send("GET", "/healthz", "").value();
    EXPECT_EQ(sick.status, 503) << sick.body;
    EXPECT_EQ(sick.Json()["statusCode"], 503);
    EXPECT_EQ(sick.body.find("keyfinch_"), std::string::npos) << "no database name or cause: " << sick.body;
    EXPECT_EQ(sick.body.find("postgres"), std::string::npos) << sick.body;
    // The cause is logged, each PostgreSQL message on one line: every line starts with its time.
    const std::string log = server.Log();
    EXPECT_TRUE(log.find("request failed:") != std::string::npos ||
                log.find("PostgreSQL unreachable") != std::string::npos)
        << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("20", 0), 0u) << "a line without its own time stamp: " << line;
    }
}

TEST(HttpHardeningTest, ConnectionsArrivingTogetherAreAllTakenInAndAnswered) {
    // Many times what one thread takes from the listen queue in one go, all waiting in the queue
    // before the first request is sent: none may be left there until another connection arrives.
    kftest::ServerOptions options;
    options.threads = 4;
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 400; ++i) {
        crowd.push_back(std::make_unique<RawConnection>(server.Port()));
    }
    for (auto& connection : crowd) {
        connection->Write("GET /healthz HTTP/1.1\r\nHost: keyfinch\r\nConnection: close\r\n\r\n");
    }
    int answered = 0;
    for (auto& connection : crowd) {
        answered += connection->ReadUntilClosed().rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(answered, 400);
    crowd.clear();
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

TEST(HttpHardeningTest, ClientsGoneInTheMiddleOfALargeListDoNotStopTheServer) {
    // A list this long goes out from its sealed file by sendfile(2), which raises SIGPIPE when the
    // peer has gone; a client reading a little and resetting must cost only its own connection.
    kftest::TempFolder scratch;
    {
        std::ofstream codes(scratch / "codes.json");
        codes << "[";
        for (int i = 0; i < 1000; ++i) {
            codes << (i ? "," : "")
                  << fmt::format(R"({{"code":"L{:04d}-AAAAA-BBBBB-CCCCC-DDDDD","reward":"3 Golden Keys",)"
                                 R"("platform":"Universal","game":"Borderlands 3",)"
                                 R"("discovery":"05/03/2021 17:00:00","expiry":"never"}})",
                                 i);
        }
        codes << "]";
    }
    kftest::ServerOptions options;
    options.codesFile = scratch / "codes.json";
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto login = client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
    ASSERT_EQ(login.value().status, 201);
    const std::string token = login.value().Json()["data"]["access_token"];
    ASSERT_GT(client.SendAuthorized("GET", "/codes", token).value().body.size(), 100'000u);

    namespace net = boost::asio;
    net::io_context io;
    for (int i = 0; i < 20; ++i) {
        net::ip::tcp::socket socket(io);
        socket.open(net::ip::tcp::v4());
        socket.set_option(net::socket_base::receive_buffer_size(4096));  // the reply cannot all fit
        boost::system::error_code ec;
        socket.connect({net::ip::make_address("127.0.0.1"), server.Port()}, ec);
        if (ec) {
            break;  // the server is gone: told below
        }
        const std::string request = "GET /codes HTTP/1.1\r\nHost: t\r\nAuthorization: " + token + "\r\n\r\n";
        net::write(socket, net::buffer(request), ec);
        char some[1024];
        socket.read_some(net::buffer(some), ec);
        socket.set_option(net::socket_base::linger(true, 0));  // a reset, with the reply under way
        socket.close();
    }
    const auto after = client.SendAuthorized("GET", "/codes", token);
    ASSERT_TRUE(after.ok()) << after.error() << "\n" << server.Log();
    EXPECT_EQ(after.value().status, 200);
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

TEST(HttpHardeningTest, AcceptFailuresBackOffAndAreCountedNotRepeated) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    {
        // A first connection to its end before descriptors run out: the sanitizers' runtime needs
        // descriptors of its own to check a type the first time it sees it.
        RawConnection first(server.Port());
        first.Write("GET /healthz HTTP/1.0\r\n\r\n");
        first.ReadUntilClosed();
    }
    // A client connected before the descriptors run out keeps its connection and its answers.
    kftest::HttpTestClient early("127.0.0.1", server.Port());
    ASSERT_EQ(early.Send("GET", "/healthz", "").value().status, 200);
    // Leave the server a few descriptors more than it has open now, then connect past them.
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(server.Pid()) + "/fd")) {
        ++open;
    }
    rlimit started{};
    ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, nullptr, &started), 0);
    const rlimit tight{open + 4, started.rlim_max};  // soft only, so it can be raised again
    ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 12; ++i) {
        crowd.push_back(std::make_unique<RawConnection>(server.Port()));
    }
    ASSERT_TRUE(server.WaitForLog("accept failed: Too many open files")) << server.Log();
    std::this_thread::sleep_for(2500ms);
    const std::size_t reports = Occurrences(server.Log(), "accept failed:");
    EXPECT_GE(reports, 1u);
    EXPECT_LE(reports, 4u) << "at most one line a second\n" << server.Log();
    const auto during = early.Send("GET", "/healthz", "");
    ASSERT_TRUE(during.ok()) << during.error();
    EXPECT_EQ(during.value().status, 200);

    ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, &started, nullptr), 0);
    crowd.clear();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    const auto reply = client.Send("GET", "/healthz", "");
    ASSERT_TRUE(reply.ok()) << reply.error() << "\n" << server.Log();
    EXPECT_EQ(reply.value().status, 200);
    EXPECT_TRUE(server.WaitForLog("accepting again after")) << server.Log();
    // The retries back off instead of spinning: the reports count every failed accept, and over
    // some three seconds a pause doubling from 50 ms to 1 s allows about eight.
    std::size_t failures = reports;
    const std::string log = server.Log();
    for (const char* counted : {"since the last report", "more failed accept"}) {
        for (auto at = log.find(counted); at != std::string::npos; at = log.find(counted, at + 1)) {
            const auto lineStart = log.rfind('\n', at) + 1;
            const std::string line = log.substr(lineStart, at - lineStart);
            const auto digits = line.find_last_of("0123456789");
            const auto first = line.find_last_not_of("0123456789", digits) + 1;
            failures += std::stoul(line.substr(first, digits - first + 1));
        }
    }
    EXPECT_LE(failures, 30u) << log;
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

TEST(HttpHardeningTest, RaisesItsOpenFileLimitToTheHardLimit) {
    // Started with a soft limit under the hard one (this test process's own, inherited).
    rlimit ours{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &ours), 0);
    const rlimit lowered{std::min<rlim_t>(256, ours.rlim_max - 1), ours.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    kftest::ServerProcess server;
    const common::Status started = server.Start();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &ours), 0);
    ASSERT_TRUE(started.ok()) << server.Log();
    rlimit limit{};
    ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}

TEST(HttpHardeningTest, AccessLogIsEscapedAndReopenedOnSighup) {
    kftest::TempFolder logs("keyfinch-access");
    const auto file = logs.Path() / "access.log";
    kftest::ServerOptions options;
    options.extraServeArgs = {"--access-log", file.string()};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    RawConnection connection(server.Port());
    connection.Write("GET /a\"b\\c\xff\xe2\x80\xae HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_NE(connection.ReadResponse().find("404"), std::string::npos);
    // The line is written after its reply has gone out: rotate only once it is in the file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kftest::ReadWholeFile(file).find("GET /a") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::filesystem::rename(file, logs.Path() / "access.log.1");

    kill(server.Pid(), SIGHUP);
    ASSERT_TRUE(server.WaitForLog("reopened the access log")) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    EXPECT_EQ(client.Send("GET", "/healthz", "").value().status, 200);
    ASSERT_TRUE(server.Stop().ok()) << server.Log();

    const std::string old = kftest::ReadWholeFile(logs.Path() / "access.log.1");
    EXPECT_NE(old.find(R"("GET /a\x22b\x5Cc\xFF\u202E" 404)"), std::string::npos) << old;
    for (const char raw : {'\xff', '\xe2'}) {
        EXPECT_EQ(old.find(raw), std::string::npos) << static_cast<int>(raw);
    }
    const std::string reopened = kftest::ReadWholeFile(file);
    EXPECT_NE(reopened.find("\"GET /healthz\" 200"), std::string::npos) << reopened;
    EXPECT_EQ(reopened.find("/a"), std::string::npos);
}

}  // namespace

TEST(HttpHardeningTest, AccessLogKeepsEveryLineWholeUnderConcurrentRequests) {
    kftest::TempFolder logs("keyfinch-access");
    const auto file = logs.Path() / "access.log";
    kftest::ServerOptions options;
    options.threads = 4;
    options.extraServeArgs = {"--access-log", file.string()};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    constexpr int kClients = 4;
    constexpr int kRequests = 150;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&server, c] {
            kftest::HttpTestClient client("127.0.0.1", server.Port());
            for (int i = 0; i < kRequests; ++i) {
                EXPECT_EQ(client.Send("GET", "/healthz?c" + std::to_string(c), "").value().status, 200);
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    // Each line is there as soon as its reply has gone: no stop needed to see the last one.
    kftest::HttpTestClient last("127.0.0.1", server.Port());
    EXPECT_EQ(last.Send("GET", "/nowhere", "").value().status, 404);
    std::string text;
    for (int attempt = 0; attempt < 100 && text.find("\"GET /nowhere\" 404") == std::string::npos;
         ++attempt) {
        std::this_thread::sleep_for(10ms);
        text = kftest::ReadWholeFile(file);
    }
    EXPECT_NE(text.find("\"GET /nowhere\" 404"), std::string::npos) << text;
    ASSERT_TRUE(server.Stop().ok()) << server.Log();

    const std::regex whole(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1:\d+ "GET /healthz" 200 \d+ \d+us)");
    std::istringstream lines(kftest::ReadWholeFile(file));
    int health = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("/healthz") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, whole)) << line;
            ++health;
        }
    }
    EXPECT_EQ(health, kClients * kRequests);
}
