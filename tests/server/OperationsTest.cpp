// keyfinch-server as an operator runs it: the log's level, form and journald priorities, the
// security lines and the shipped fail2ban filter read by the real fail2ban-regex, and the
// readiness and stopping messages systemd's notify socket receives.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerMetrics.h"
#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/MosquittoBroker.h"
#include "support/RawConnection.h"
#include "support/ScriptedHttpServer.h"
#include "support/ServerProcess.h"
#include "support/TestCertificate.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Adjacent string literals join at compile time, so this is a path into the source tree: the tests
// run the filter kept there and not a copy installed on the machine.
constexpr const char* kFilter = KEYFINCH_SOURCE_DIR "/deploy/fail2ban/keyfinch-server.filter.conf";

// A datagram socket where the server's sd_notify messages arrive, as systemd's would.
class NotifySocket {
public:
    // A constructor can't return an error, so the outcome of bind is kept for Bound(), which has
    // to be asked before the socket is relied on. The path must fit into sun_path together with
    // its terminating null, and nothing may exist there yet, because bind creates the socket file
    // itself.
    explicit NotifySocket(const fs::path& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    // Closing the descriptor leaves the socket file behind, as Unix sockets do, so the same path
    // can't be bound again until the file is removed.
    ~NotifySocket() { close(fd_); }
    bool Bound() const { return bound_; }
    const fs::path& Path() const { return path_; }
    // The next message, or empty when none came within `timeout`.
    std::string Receive(std::chrono::milliseconds timeout = 20s) {
        pollfd ready{fd_, POLLIN, 0};
        // poll gives 0 on a timeout and -1 on an error, and both end as an empty string. Datagrams
        // queue in the socket, so a message can still be received after its sender has exited; the
        // test of the notify messages depends on that.
        if (poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
            return {};
        }
        char buffer[4096];
        // A datagram socket keeps message boundaries: one recv takes exactly one message, and two
        // sent in quick succession come out of two calls.
        const ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool bound_ = false;
};

// Builds the value systemd puts into JOURNAL_STREAM: device and inode number in decimal with a
// colon between them. A process compares the pair with its own stream to learn whether that stream
// really leads to the journal.
std::string DeviceAndInode(const fs::path& file) {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) {
        return "0:0";
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// matched stays -1 when the tool could not be run or its summary was not found, so a test that
// expects 0 matches fails then instead of passing by accident. output holds the tool's text or the
// reason it did not start.
struct FilterRun {
    int matched = -1;
    std::string output;
};

// fail2ban-regex over `log` with the shipped filter.
FilterRun RunFilter(const fs::path& log) {
    // Printing the matched lines puts them into output, which the tests add to their failure
    // messages, so a wrong count shows which log lines caused it. The exit code is not looked at;
    // the summary line decides.
    auto run =
        kftest::RunChild({"/usr/bin/fail2ban-regex", "--print-all-matched", log.string(), kFilter}, {});
    FilterRun result;
    if (!run.ok()) {
        result.output = run.error();
        return result;
    }
    result.output = run.value().output;
    std::smatch lines;
    // The one captured group is the matched count: from "Lines: 12 lines, 0 ignored, 11 matched"
    // it takes 11.
    if (std::regex_search(result.output, lines,
                          std::regex(R"(Lines: \d+ lines, \d+ ignored, (\d+) matched)"))) {
        result.matched = std::stoi(lines[1]);
    }
    return result;
}

// A fatal start (no database file) writes one critical line; its form follows the options.
TEST(OperationsLogTest, EachFormatAndTheJournalPrefixAsAsked) {
    // One run of the server with the arguments, the journal setting and the first log line
    // expected from them. STAMP in the line is a placeholder that is replaced by the timestamp
    // pattern before matching, so the patterns stay readable.
    struct Case {
        std::vector<std::string> args;
        // Decides what JOURNAL_STREAM is set to: nothing is added for NoJournal, TheJournal names
        // the file that receives standard error, and AnotherStream names the file that receives
        // standard output, where the log does not go.
        enum { NoJournal, TheJournal, AnotherStream } journal;
        const char* line;  // the whole first line, as a regex
    };
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";
    // Under the journal the text form gives up its timestamp and gains the priority prefix, 2
    // being syslog's number for critical. The JSON form gets the same prefix but keeps its time
    // field. The last row shows that a threshold of error still lets a critical line through.
    const std::vector<Case> cases{
        {{}, Case::NoJournal, "^STAMP \\[critical\\] no database at .*"},
        {{}, Case::TheJournal, "^<2>\\[critical\\] no database at .*"},
        // A child whose output was redirected inherits JOURNAL_STREAM in vain: no prefix.
        {{}, Case::AnotherStream, "^STAMP \\[critical\\] no database at .*"},
        {{"--log-format", "json"},
         Case::NoJournal,
         R"(^\{"time":"STAMP","level":"critical","message":"no database at [^"]*"\}$)"},
        {{"--log-format", "json"}, Case::TheJournal, R"(^<2>\{"time":"STAMP","level":"critical",.*\}$)"},
        {{"--log-level", "error"}, Case::NoJournal, "^STAMP \\[critical\\] no database at .*"},
    };
    kftest::TempFolder folder("keyfinch-logs");
    int index = 0;
    for (const Case& test : cases) {
        // Each case gets its own error file, so its first line can't come from an earlier run. The
        // file is created before the child starts because its inode number has to be known when
        // the environment is put together.
        const fs::path errors = folder.Path() / ("errors-" + std::to_string(index++));
        { std::ofstream created(errors); }
        kftest::ChildOptions options;
        options.errorFile = errors;
        options.outputFile = folder.Path() / "output";
        if (test.journal == Case::TheJournal) {
            options.extraEnvironment.emplace_back("JOURNAL_STREAM", DeviceAndInode(errors));
        } else if (test.journal == Case::AnotherStream) {
            // Were the output file not there yet, the value would be 0:0, which does not name the
            // error file either, so this case does not depend on what ran before it.
            options.extraEnvironment.emplace_back("JOURNAL_STREAM", DeviceAndInode(folder.Path() / "output"));
        }
        std::vector<std::string> argv{kftest::ServerProcess::BinaryPath().string(), "serve", "--database",
                                      "sqlite:" + (folder.Path() / "missing.db").string()};
        argv.insert(argv.end(), test.args.begin(), test.args.end());
        auto run = kftest::RunChild(argv, options);
        ASSERT_TRUE(run.ok()) << run.error();
        // Exit code 2 stands for a start refused with a reason; the configuration tests and the
        // refused backup commands below expect the same code.
        EXPECT_EQ(run.value().exitCode, 2);
        const std::string log = kftest::ReadWholeFile(errors);
        // Without a newline find returns npos, and substr then takes the whole log, so an
        // unfinished line is still compared.
        const std::string firstLine = log.substr(0, log.find('\n'));
        // The replacement text is full of backslashes and braces, which is fine here: in the
        // default replacement syntax of std::regex_replace the dollar sign is the special
        // character, and the stamp has none.
        const std::string pattern = std::regex_replace(test.line, std::regex("STAMP"), stamp);
        // regex_match has to cover the entire line, so a prefix before the stamp or stray text
        // after the JSON object fails the case even where the pattern has no anchors.
        EXPECT_TRUE(std::regex_match(firstLine, std::regex(pattern))) << pattern << "\n" << log;
    }
}

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Returns the raw SHA-256 bytes, not hex, because they are compared and not read. A null
// certificate or a failed digest gives an empty string, so callers can pass on what OpenSSL
// returned without checking it first.
std::string Fingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &size) != 1) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string FingerprintOfFile(const fs::path& pem) {
    FILE* file = std::fopen(pem.c_str(), "r");
    if (file == nullptr) {
        return {};
    }
    // A file that holds no readable certificate yields null here. Fingerprint turns that into an
    // empty string and X509_free accepts null, so this path needs no branch of its own. The file
    // can be closed at once because the parsed certificate does not refer to it.
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    std::string print = Fingerprint(certificate);
    X509_free(certificate);
    return print;
}

// One kept-alive HTTPS connection; it checks nothing of the certificate but reports it.
class TlsClient {
public:
    // Connects and completes the handshake before the constructor returns, so the certificate this
    // client reports is fixed from then on. No error code is passed, so a failed connect or
    // handshake throws and ends the test as a failure.
    explicit TlsClient(std::uint16_t port) : stream_(io_, context_) {
        beast::get_lowest_layer(stream_).expires_after(10s);
        beast::get_lowest_layer(stream_).connect({net::ip::make_address("127.0.0.1"), port});
        stream_.handshake(net::ssl::stream_base::client);
    }
    int Get(const std::string& target) {
        // 11 is Beast's notation for HTTP/1.1, where a connection stays open unless one side says
        // otherwise. That is what lets Get be called again and again on one TLS session.
        http::request<http::empty_body> request(http::verb::get, target, 11);
        request.set(http::field::host, "127.0.0.1");
        beast::get_lowest_layer(stream_).expires_after(10s);
        http::write(stream_, request);
        http::response<http::string_body> response;
        // buffer_ is a member and not a local because a read may take in more bytes than this
        // response needs, and the next read has to start with them.
        http::read(stream_, buffer_, response);
        return response.result_int();
    }
    std::string PeerFingerprint() {
        // This OpenSSL call hands out a reference of its own, which is why the certificate is
        // freed below. It belongs to the session's handshake, so an old connection goes on
        // reporting the old certificate after the server has loaded a new one.
        X509* certificate = SSL_get_peer_certificate(stream_.native_handle());
        std::string print = Fingerprint(certificate);
        X509_free(certificate);
        return print;
    }

private:
    // The order of these members matters: stream_ is constructed from io_ and context_ and must be
    // destroyed before them, so both have to be declared ahead of it.
    net::io_context io_;
    net::ssl::context context_{net::ssl::context::tls_client};
    beast::ssl_stream<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
};

// SIGHUP reads the certificate again: a connection already open keeps its session and works on,
// a new one gets the new certificate; a broken file keeps the one in use and the log says why.
TEST(OperationsReloadTest, HangupGivesNewConnectionsTheNewCertificateAndKeepsItOverABrokenOne) {
    kftest::TempFolder keys("keyfinch-reload");
    const fs::path cert = keys.Path() / "cert.pem", key = keys.Path() / "key.pem";
    // The same two paths are written again later on. The server was told these names at its start,
    // so new contents under the old names are what a reload picks up.
    ASSERT_TRUE(kftest::WriteSelfSignedCertificate(cert, key).ok());
    const std::string first = FingerprintOfFile(cert);
    kftest::ServerOptions options;
    options.extraServeArgs = {"--tls-cert", cert.string(), "--tls-key", key.string()};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();

    // This connection finishes its handshake before the first reload and stays open through both
    // steps, which makes it the witness that existing sessions are left alone.
    TlsClient open(server.Port());
    ASSERT_EQ(open.Get("/healthz"), 200);
    EXPECT_EQ(open.PeerFingerprint(), first);

    ASSERT_TRUE(kftest::WriteSelfSignedCertificate(cert, key).ok());
    const std::string second = FingerprintOfFile(cert);
    // Were both certificates the same, the fingerprint checks below could not tell a reload from a
    // server that ignored the signal.
    ASSERT_NE(second, first);
    // served is a reference, so the string it is bound to has to outlive the steps; second is
    // declared before them in the same scope.
    struct Step {
        const char* what;
        bool breakTheFile;
        const char* logLine;
        const std::string& served;
    };
    // The order of the steps matters. Both expect second: the first step brings it into use, and
    // the broken file must then leave exactly that one in place, not fall back to the certificate
    // the server started with.
    const std::vector<Step> steps{
        {"a new certificate", false, "reloaded the TLS certificate and key", second},
        {"a broken file", true, "TLS certificate not reloaded, new connections keep the old one: ", second},
    };
    for (const Step& step : steps) {
        if (step.breakTheFile) {
            // The temporary stream is closed at the end of this statement, so the broken text is
            // completely written before the signal goes out.
            std::ofstream(cert, std::ios::trunc) << "-----BEGIN CERTIFICATE-----\nnot base64\n";
        }
        // Searching the log from this offset means that a line written during an earlier step
        // can't satisfy the current one.
        const std::size_t before = server.Log().size();
        ASSERT_EQ(kill(server.Pid(), SIGHUP), 0);
        ASSERT_TRUE(server.WaitForLog("received SIGHUP")) << server.Log();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The outcome has its own log line, apart from the one about the received signal. Waiting
        // for it matters because a connection opened before the reload is done could still be
        // given the previous certificate.
        while (server.Log().find(step.logLine, before) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_NE(server.Log().find(step.logLine, before), std::string::npos) << step.what << "\n"
                                                                              << server.Log();
        // A new client per step is needed, since the certificate is chosen at the handshake and an
        // open connection would show nothing about the reload.
        TlsClient fresh(server.Port());
        EXPECT_EQ(fresh.Get("/healthz"), 200) << step.what;
        EXPECT_EQ(fresh.PeerFingerprint(), step.served) << step.what;
        EXPECT_EQ(open.Get("/healthz"), 200) << step.what;
        EXPECT_EQ(open.PeerFingerprint(), first) << step.what;
    }
    EXPECT_TRUE(server.Stop().ok()) << server.Log();
}

// The backup drill: writers keep adding codes while `backup` copies the database; the copy,
// restored into a new server, holds every code acknowledged before the backup began, and the
// accounts with it.
TEST(OperationsBackupTest, ABackupUnderWritesRestoresEveryAcknowledgedCodeIntoANewServer) {
    kftest::ServerOptions options;
    // Without a codes file the database starts with no codes from there, so what the restored
    // server lists can be compared with the number the writers had acknowledged.
    options.codesFile.clear();
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient login("127.0.0.1", server.Port());
    auto admin = login.Send("POST", "/sessions", R"({"username":"admin","password":"admin-password"})");
    ASSERT_TRUE(admin.ok() && admin.value().status == 201);
    const std::string token = admin.value().Json()["data"].value("access_token", "");

    std::mutex lock;
    std::vector<std::string> acknowledged;
    std::atomic<bool> stop = false;
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        // w is captured by value because the loop variable changes while the threads run;
        // everything else is captured by reference and outlives them, as they are joined below.
        // Until that join no ASSERT may return from the test, since destroying a joinable
        // std::thread ends the whole process. That is why the checks in between are EXPECTs.
        writers.emplace_back([&, w] {
            kftest::HttpTestClient client("127.0.0.1", server.Port());
            // The limit ends a writer even if stop is never set, and it keeps the number in the
            // code at five digits: 10'000 + i reaches 14'999 at most.
            for (int i = 0; i < 5'000 && !stop; ++i) {
                // Writer 0 with i = 7 makes B0KKK-10007-BACKU-PDRIL-LXXXX. The writer's digit in
                // the first group keeps the two threads from ever sending the same code.
                const std::string code = "B" + std::to_string(w) + std::string(3, 'K') + "-" +
                                         std::to_string(10'000 + i) + "-BACKU-PDRIL-LXXXX";
                const std::string body = R"({"code":")" + code +
                                         R"(","reward":"r","platform":"p","game":"Borderlands 3",)"
                                         R"("discovery":"now","expiry":"never"})";
                auto reply = client.SendAuthorized("POST", "/codes", token, body);
                // A code enters the list after its 201 has arrived. One whose reply was lost may
                // be in the database all the same, but the test does not demand it.
                if (reply.ok() && reply.value().status == 201) {
                    std::lock_guard guard(lock);
                    acknowledged.push_back(code);
                }
            }
        });
    }
    const auto acknowledgedCount = [&] {
        std::lock_guard guard(lock);
        return acknowledged.size();
    };
    // The last line counts again instead of reporting how the loop ended, so a code that arrives
    // right at the deadline still makes the wait succeed.
    const auto waitFor = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (acknowledgedCount() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return acknowledgedCount() >= count;
    };
    // Makes sure the backup has something to lose: at least 40 codes are acknowledged before it
    // starts, and the writers are well under way.
    EXPECT_TRUE(waitFor(40));
    std::vector<std::string> beforeBackup;
    {
        std::lock_guard guard(lock);
        // The copy is taken under the lock and before the command starts. Each code in it was
        // therefore stored when the backup began, and its absence from the restored database would
        // be a loss. Codes acknowledged later may or may not be in the backup.
        beforeBackup = acknowledged;
    }
    const fs::path copy = server.Folder() / "backup.db";
    auto backedUp = server.RunCommand({"backup", copy.string()});
    const std::size_t atBackupEnd = acknowledgedCount();
    // Twenty further codes after the command has returned show that the backup did not leave the
    // database locked against the running server.
    EXPECT_TRUE(waitFor(atBackupEnd + 20)) << "the writers went on after the backup";
    stop = true;
    // Joining comes before the first ASSERT below, and it also means that no thread touches
    // acknowledged any more when the results are compared.
    for (auto& writer : writers) {
        writer.join();
    }
    ASSERT_TRUE(backedUp.ok()) << backedUp.error();
    ASSERT_EQ(backedUp.value().exitCode, 0) << backedUp.value().output;
    EXPECT_NE(backedUp.value().output.find("(integrity check: ok)"), std::string::npos);

    const std::string restoredDb = "sqlite:" + (server.Folder() / "restored.db").string();
    const std::string binary = kftest::ServerProcess::BinaryPath().string();
    // Restoring goes to a path where no database exists yet, which is the case that needs no
    // further option. The table of refusals below covers a target that is already there.
    auto restored = kftest::RunChild({binary, "restore", copy.string(), "--database", restoredDb}, {});
    ASSERT_TRUE(restored.ok()) << restored.error();
    ASSERT_EQ(restored.value().exitCode, 0) << restored.value().output;

    kftest::ServerOptions again;
    // This server is given no accounts and no codes of its own, so a successful sign-in and the
    // listed codes can come from the restored database alone.
    again.accounts.clear();
    again.codesFile.clear();
    again.database = restoredDb;
    kftest::ServerProcess second(again);
    ASSERT_TRUE(second.Start().ok()) << second.Log();
    kftest::HttpTestClient client("127.0.0.1", second.Port());
    auto signIn = client.Send("POST", "/sessions", R"({"username":"admin","password":"admin-password"})");
    ASSERT_TRUE(signIn.ok() && signIn.value().status == 201) << "the accounts came back too";
    auto list =
        client.SendAuthorized("GET", "/codes", signIn.value().Json()["data"].value("access_token", ""));
    ASSERT_TRUE(list.ok() && list.value().status == 200);
    std::set<std::string> present;
    const nlohmann::json listed = list.value().Json();
    for (const auto& code : listed["data"]["shiftCodes"]) {
        present.insert(code["code"].get<std::string>());
    }
    std::size_t missing = 0;
    for (const std::string& code : beforeBackup) {
        // Counts the losses instead of failing on the first one, so that the message can give the
        // number missing next to the number expected.
        missing += present.count(code) == 0 ? 1 : 0;
    }
    EXPECT_EQ(missing, 0u) << "of " << beforeBackup.size() << " acknowledged before the backup";
    EXPECT_LE(present.size(), atBackupEnd) << "nothing acknowledged only after the backup ended";

    // What the commands refuse, each with its reason.
    struct Refusal {
        // The arguments follow the name of the binary; says is a fragment the output must contain,
        // so the rest of the wording can change without touching the test.
        std::vector<std::string> args;
        const char* says;
    };
    // The first two rows depend on what happened above: the backup file and the restored database
    // both exist by now, and that is the reason for the refusal. In the last row it is the backup
    // to read from that does not exist.
    const std::vector<Refusal> refusals{
        {{"backup", copy.string(), "--database", server.Database()}, "never overwrites"},
        {{"restore", copy.string(), "--database", restoredDb}, "add --replace"},
        {{"backup", (server.Folder() / "pg.db").string(), "--database", "postgresql://k@localhost/k"},
         "pg_dump"},
        {{"restore", (server.Folder() / "none.db").string(), "--database", "sqlite:x.db"}, "no backup at"},
    };
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), refusal.args.begin(), refusal.args.end());
        auto run = kftest::RunChild(argv, {});
        ASSERT_TRUE(run.ok()) << run.error();
        EXPECT_EQ(run.value().exitCode, 2) << run.value().output;
        EXPECT_NE(run.value().output.find(refusal.says), std::string::npos) << run.value().output;
    }
}

// One sample's value from an exposition, 0 when it is absent.
double Sample(const std::string& exposition, const std::string& series) {
    // The newline in front and the space behind make the whole series name match: a search for a
    // name ending in _total finds neither a longer name that begins alike nor the name inside a
    // comment line. For the series "x", the text "\nx 3\n" gives 3.
    const std::string start = "\n" + series + " ";
    const auto at = exposition.find(start);
    // Taking an absent series as 0 lets the tests subtract two samples even when the series first
    // appears between them: absent, then 1, is a move by one. std::stod stops by itself at the end
    // of the number.
    return at == std::string::npos ? 0.0 : std::stod(exposition.substr(at + start.size()));
}

// The port of the metrics address the server's log names, 0 when it names none.
std::uint16_t MetricsPort(kftest::ServerProcess& server) {
    // The servers here are started with port 0 for their metrics, so the system picks a free port
    // and the log is where the tests learn it. The wait comes first because the line has to be
    // written before it can be searched.
    if (!server.WaitForLog("/metrics")) {
        return 0;
    }
    std::smatch port;
    const std::string log = server.Log();
    if (!std::regex_search(log, port, std::regex(R"(metrics on http://127\.0\.0\.1:(\d+)/metrics)"))) {
        return 0;
    }
    return static_cast<std::uint16_t>(std::stoi(port[1]));
}

// The exposition, with a newline before it so that every series starts after one (see Sample).
std::string Scrape(kftest::HttpTestClient& scraper) {
    auto reply = scraper.Send("GET", "/metrics");
    // A failed scrape is recorded without ending the test and gives an empty string, in which each
    // sample reads as 0.
    EXPECT_TRUE(reply.ok() && reply.value().status == 200);
    return reply.ok() ? "\n" + reply.value().body : std::string();
}

// What promtool says of an exposition from Scrape: empty when it takes it without a lint.
std::string PromtoolComplaints(const std::string& exposition) {
    kftest::ChildOptions check;
    // Drops the newline that Scrape put in front, so promtool gets the body just as it was served.
    // The exposition must not be empty, because substr(1) throws on an empty string.
    check.input = exposition.substr(1);
    auto promtool = kftest::RunChild({"/usr/bin/promtool", "check", "metrics"}, check);
    if (!promtool.ok()) {
        return promtool.error();
    }
    // A failing exit without any output is put into words here, so that an empty result can mean
    // nothing but acceptance. Lint remarks come back as output whatever the exit code was.
    if (promtool.value().exitCode != 0 && promtool.value().output.empty()) {
        return "promtool exited with " + std::to_string(promtool.value().exitCode);
    }
    return promtool.value().output;
}

// The metrics address serves what promtool accepts, and each request moves its own counter by
// one: a table of requests, each with the series it must move.
TEST(OperationsMetricsTest, EachRequestMovesItsRouteAndStatusAndPromtoolAcceptsTheExposition) {
    if (!fs::exists("/usr/bin/promtool")) {
        GTEST_SKIP() << "promtool is not installed (scripts/setup.sh test installs prometheus)";
    }
    kftest::ServerOptions options;
    options.extraServeArgs = {"--metrics-listen", "127.0.0.1:0"};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    const std::uint16_t metricsPort = MetricsPort(server);
    ASSERT_NE(metricsPort, 0) << server.Log();
    kftest::HttpTestClient scraper("127.0.0.1", metricsPort);
    // Unlike the shared Scrape, this one also checks the content type, which tells a scraper the
    // format and version of the text it gets.
    const auto scrape = [&] {
        auto reply = scraper.Send("GET", "/metrics");
        EXPECT_TRUE(reply.ok() && reply.value().status == 200);
        EXPECT_EQ(reply.ok() ? reply.value().Header("content-type") : "",
                  "text/plain; version=0.0.4; charset=utf-8");
        return reply.ok() ? "\n" + reply.value().body : std::string();
    };

    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto reader = client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
    ASSERT_TRUE(reader.ok() && reader.value().status == 201);
    const std::string token = reader.value().Json()["data"].value("access_token", "");
    // signedIn decides whether the reader's token goes with the request. moves must name at least
    // one series, since the wait below watches the first of them.
    struct Case {
        std::string method;
        std::string target;
        bool signedIn;
        std::string body;
        std::vector<std::string> moves;  // each series moves by exactly one
    };
    const std::string wrong = R"({"username":"reader","password":"wrong-password-1"})";
    // A row names the series it is about; others may move without being checked. The labels carry
    // neither query nor id: /codes?x=1 is counted under /codes, and /codes/1 under /codes/{id}.
    const std::vector<Case> cases{
        {"GET", "/codes", true, "", {R"(keyfinch_http_requests_total{route="/codes",status="200"})"}},
        // The same token again: remembered now.
        {"GET", "/codes", true, "", {R"(keyfinch_token_cache_lookups_total{result="hit"})"}},
        {"GET", "/codes?x=1", false, "", {R"(keyfinch_http_requests_total{route="/codes",status="401"})"}},
        {"GET", "/healthz", false, "", {R"(keyfinch_http_requests_total{route="/healthz",status="200"})"}},

        {"DELETE",
         "/codes/1",
         true,
         "",
         {R"(keyfinch_http_requests_total{route="/codes/{id}",status="403"})",
          R"(keyfinch_security_events_total{event="admin route refused"})"}},
        {"POST",
         "/sessions",
         false,
         wrong,
         {R"(keyfinch_http_requests_total{route="/sessions",status="401"})",
          R"(keyfinch_security_events_total{event="sign-in failed"})"}},
        {"GET", "/no/such/page", false, "", {R"(keyfinch_http_requests_total{route="other",status="404"})"}},
    };
    // The sign-in is counted just after the client has its reply: start from a count that holds it.
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         Sample(scrape(), R"(keyfinch_http_requests_total{route="/sessions",status="201"})") < 1.0 &&
         std::chrono::steady_clock::now() < deadline;) {
    }
    for (const Case& test : cases) {
        // The scrapes go to the metrics port while the request goes to the public one. The exact
        // differences below hold because scrapes, of which there may be several per case, do not
        // add to the request count or the latency histogram.
        const std::string before = scrape();
        auto reply = test.signedIn ? client.SendAuthorized(test.method, test.target, token, test.body)
                                   : client.Send(test.method, test.target, test.body);
        ASSERT_TRUE(reply.ok()) << test.target;
        // The reply is counted once its last byte is written, just after the client has it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::string after = scrape();
        const auto counted = [&] {  // the reply's series and its latency (counted just after)
            // Both have to move before the loop ends: waiting for the request counter alone could
            // end on a scrape taken just before the latency was recorded. Counters do not go down,
            // so being different is enough to mean counted.
            return Sample(after, test.moves.front()) != Sample(before, test.moves.front()) &&
                   Sample(after, "keyfinch_http_request_duration_seconds_count") !=
                       Sample(before, "keyfinch_http_request_duration_seconds_count");
        };
        // No pause is needed between the tries, as each one is itself a full request and reply.
        while (!counted() && std::chrono::steady_clock::now() < deadline) {
            after = scrape();
        }
        for (const std::string& series : test.moves) {
            // Comparing doubles for equality is exact here, because counters of this size are
            // whole numbers a double holds without rounding.
            EXPECT_EQ(Sample(after, series) - Sample(before, series), 1.0)
                << test.method << " " << test.target << ": " << series << after;
        }
        EXPECT_EQ(Sample(after, "keyfinch_http_request_duration_seconds_count") -
                      Sample(before, "keyfinch_http_request_duration_seconds_count"),
                  1.0)
            << test.target;
    }
    // A change goes through the write queue: one batch, one change in it.
    auto admin = client.Send("POST", "/sessions", R"({"username":"admin","password":"admin-password"})");
    ASSERT_TRUE(admin.ok() && admin.value().status == 201);
    // Scraped after the admin has signed in, so that writes counted by then do not show up in the
    // difference that belongs to the new code.
    const std::string beforeWrite = scrape();
    auto added =
        client.SendAuthorized("POST", "/codes", admin.value().Json()["data"].value("access_token", ""),
                              R"({"code":"METRI-CSCOD-EONEX-XXXXX-XXXXX","reward":"r","platform":"p",)"
                              R"("game":"Borderlands 3","discovery":"now","expiry":"never"})");
    ASSERT_TRUE(added.ok() && added.value().status == 201);
    const std::string afterWrite = scrape();
    // The two counters together describe the batch. One batch with one change moves both by 1,
    // while two changes written together would move the first by 1 and the second by 2.
    EXPECT_EQ(Sample(afterWrite, "keyfinch_write_batches_total") -
                  Sample(beforeWrite, "keyfinch_write_batches_total"),
              1.0);
    EXPECT_EQ(Sample(afterWrite, "keyfinch_write_batched_changes_total") -
                  Sample(beforeWrite, "keyfinch_write_batched_changes_total"),
              1.0);
    EXPECT_EQ(Sample(afterWrite, "keyfinch_write_queue_depth"), 0.0);

    const std::string exposition = scrape();
    EXPECT_GE(Sample(exposition, "keyfinch_http_open_connections"), 1.0);

    EXPECT_EQ(PromtoolComplaints(exposition), "") << "no error, no lint either";

    // Never on the public port.
    auto onPublic = client.Send("GET", "/metrics");
    ASSERT_TRUE(onPublic.ok());
    EXPECT_EQ(onPublic.value().status, 404);
}

// The kept public feeds hold what the metrics gauge says, within --feed-cache-bytes (here from
// the environment and the command line): under a bound that fits either of two feeds but not
// both, the second pushes the first out, and the first is built again, alike, when asked again.
TEST(OperationsMetricsTest, TheKeptFeedsStayWithinTheirConfiguredBound) {
    // The server comes back in a unique_ptr so that each of the three can be shut down with reset
    // before the next one starts with other settings.
    const auto start = [](std::vector<std::pair<std::string, std::string>> environment,
                          const std::vector<std::string>& args) {
        kftest::ServerOptions options;
        options.extraServeArgs = {"--metrics-listen", "127.0.0.1:0"};
        options.extraServeArgs.insert(options.extraServeArgs.end(), args.begin(), args.end());
        options.serveEnvironment = std::move(environment);
        return std::make_unique<kftest::ServerProcess>(options);
    };
    // The cache gauge after each of three requests, in the order JSON, Atom, JSON again. The third
    // reading tells whether the JSON feed was still kept or had to be built anew.
    struct Kept {
        double afterJson = 0;
        double afterBoth = 0;
        double afterJsonAgain = 0;
        std::vector<std::string> etags;  // of the three replies
    };
    const auto visit = [](kftest::ServerProcess& server) {
        Kept kept;
        const std::uint16_t metricsPort = MetricsPort(server);
        EXPECT_NE(metricsPort, 0) << server.Log();
        kftest::HttpTestClient scraper("127.0.0.1", metricsPort);
        kftest::HttpTestClient client("127.0.0.1", server.Port());
        // A feed is kept before its reply is sent, so the gauge has it once the reply is here.
        const auto get = [&](const char* target, double& gauge) {
            // The reply is awaited before the scrape on the other port, so each reading belongs to
            // the request just answered and not to one still being worked on.
            auto reply = client.Send("GET", target);
            EXPECT_TRUE(reply.ok() && reply.value().status == 200) << target;
            kept.etags.push_back(reply.ok() ? reply.value().Header("etag") : std::string());
            gauge = Sample(Scrape(scraper), "keyfinch_feed_cache_bytes");
        };
        get("/feed.json", kept.afterJson);
        get("/feed.atom", kept.afterBoth);
        get("/feed.json", kept.afterJsonAgain);
        return kept;
    };

    // The first server runs with the default bound and serves to measure the feeds. Their sizes
    // are not written into the test, so the tight bound is worked out from what is seen here.
    auto roomy = start({}, {});
    ASSERT_TRUE(roomy->Start().ok()) << roomy->Log();
    const Kept all = visit(*roomy);
    const double json = all.afterJson;
    // The size of the Atom feed is the growth of the gauge: 3000 after JSON and 5500 after both
    // make it 2500. This holds as long as the JSON feed was not dropped in between, which the
    // check on the third reading supports.
    const double atom = all.afterBoth - all.afterJson;
    ASSERT_GT(json, 0);
    ASSERT_GT(atom, 0);
    EXPECT_EQ(all.afterJsonAgain, all.afterBoth) << "the default bound keeps both";
    roomy.reset();

    // Room for either feed (give or take the bytes of a different start time), not for both.
    const auto bound = static_cast<std::size_t>(std::max(json, atom)) + 64;
    ASSERT_LT(static_cast<double>(bound), json + atom);
    auto tight = start({{"KEYFINCH_FEED_CACHE_BYTES", std::to_string(bound)}}, {});
    ASSERT_TRUE(tight->Start().ok()) << tight->Log();
    const Kept some = visit(*tight);
    EXPECT_GT(some.afterJson, 0);
    EXPECT_GT(some.afterBoth, 0);
    EXPECT_LE(some.afterBoth, static_cast<double>(bound)) << "the Atom feed pushed the JSON one out";
    EXPECT_LE(some.afterJsonAgain, static_cast<double>(bound));
    // With the sizes above, the gauge goes from 2500 with Atom alone to 3000 with JSON alone. The
    // check therefore needs two feeds of different size; an unchanged reading would mean that the
    // JSON feed was not put back.
    EXPECT_NE(some.afterJsonAgain, some.afterBoth) << "the JSON feed was built and kept again";
    // An ASSERT, because the next line indexes the vector and must not run if a reply is missing
    // from it.
    ASSERT_EQ(some.etags.size(), 3u);
    EXPECT_EQ(some.etags[2], some.etags[0]) << "built again, it is the same feed";
    tight.reset();

    // The environment holds the bound that kept a feed in the run before, so a gauge of 0 can only
    // be the work of the command line option.
    auto none = start({{"KEYFINCH_FEED_CACHE_BYTES", std::to_string(bound)}}, {"--feed-cache-bytes", "0"});
    ASSERT_TRUE(none->Start().ok()) << none->Log();
    const Kept nothing = visit(*none);
    EXPECT_EQ(nothing.afterBoth, 0) << "the option wins over the environment; 0 keeps nothing";
    EXPECT_EQ(nothing.afterJsonAgain, 0);
}

// Push and webhook counters, through a real broker and a local webhook receiver: each answer of
// POST /push/send moves its result, each delivery attempt its outcome, and promtool takes the
// exposition with the push families in it.
TEST(OperationsMetricsTest, PushesAndWebhookDeliveriesMoveTheirCounters) {
    if (!kftest::MosquittoBroker::Installed()) {
        GTEST_SKIP() << "mosquitto is not installed";
    }
    if (!fs::exists("/usr/bin/promtool")) {
        GTEST_SKIP() << "promtool is not installed (scripts/setup.sh test installs prometheus)";
    }
    kftest::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start().ok()) << broker.Log();
    kftest::ScriptedHttpServer receiver;
    const std::string key = "key=" + kftest::RandomHex(24);
    kftest::ServerOptions options;
    options.codesFile.clear();
    // The long first retry keeps the delivery that fails in the second case from being tried again
    // while later cases run, where another attempt would move a counter they expect to stand
    // still.
    options.extraServeArgs = {"--metrics-listen", "127.0.0.1:0", "--webhook-first-retry", "60000"};
    options.serveEnvironment = broker.GatewayEnvironment(key);
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    // The first cases expect the push to be accepted, so they must not begin before the gateway
    // has reached its broker; until then a send could be answered as unavailable.
    ASSERT_TRUE(server.WaitForLog("push gateway connected to the broker")) << server.Log();
    // The webhook is registered for bl3, the same topic the packet below is addressed to. With any
    // other topic no delivery would be attempted.
    auto added = server.RunCommand({"webhook", "add", receiver.BaseUrl() + "/hook", "--topic", "bl3"});
    ASSERT_TRUE(added.ok() && added.value().exitCode == 0)
        << (added.ok() ? added.value().output : added.error());
    const std::uint16_t metricsPort = MetricsPort(server);
    ASSERT_NE(metricsPort, 0) << server.Log();
    kftest::HttpTestClient scraper("127.0.0.1", metricsPort);
    kftest::HttpTestClient client("127.0.0.1", server.Port());

    const std::string packet =
        R"({"to":"/topics/bl3","notification":{"body":"A new code is out","title":"New Shift Code"}})";
    enum class Broker { Up, Down };
    // One push with the state of both parties around it: whether the broker runs and what the
    // webhook receiver answers. status is what the sender of the push gets, which is independent
    // of receiverStatus.
    struct Case {
        const char* what;
        std::string authorization;
        std::string packet;
        Broker broker;
        int receiverStatus;  // what the webhook receiver answers
        int status;
        std::vector<std::string> moves;  // each series moves by exactly one, the others not at all
    };
    const std::string accepted = R"(keyfinch_push_sends_total{result="accepted"})";
    const std::string refused = R"(keyfinch_push_sends_total{result="refused"})";
    const std::string unavailable = R"(keyfinch_push_sends_total{result="unavailable"})";
    const std::string invalid = R"(keyfinch_push_sends_total{result="invalid"})";
    const std::string delivered = R"(keyfinch_webhook_attempts_total{result="delivered"})";
    const std::string retrying = R"(keyfinch_webhook_attempts_total{result="retrying"})";
    const std::string abandoned = R"(keyfinch_webhook_attempts_total{result="abandoned"})";
    // All seven series are compared in each case, so a push counted under the wrong result fails
    // twice: once for the series that did not move and once for the one that did. No case lists
    // abandoned, so it has to stay where it is throughout.
    const std::vector<std::string> watched{accepted,  refused,  unavailable, invalid,
                                           delivered, retrying, abandoned};
    // The second row shows that accepting a push and delivering it are separate: the receiver
    // answers 500, yet the sender still gets 200, and the failure appears as a retry. The row that
    // stops the broker comes last, so the others run on a connection that was never interrupted.
    const std::vector<Case> cases{
        {"delivered", key, packet, Broker::Up, 200, 200, {accepted, delivered}},
        {"refused by the receiver", key, packet, Broker::Up, 500, 200, {accepted, retrying}},
        {"wrong key", "key=wrong", packet, Broker::Up, 200, 401, {refused}},
        {"not a packet", key, "{", Broker::Up, 200, 400, {invalid}},
        {"broker away", key, packet, Broker::Down, 200, 503, {unavailable}},
    };
    for (const Case& test : cases) {
        if (test.broker == Broker::Down) {
            ASSERT_TRUE(broker.Stop().ok());
        }
        // Copied into a local so that the handler can capture the number itself. The handler stays
        // installed in the receiver after this turn of the loop and then refers to nothing that
        // belongs to it.
        const int receiverStatus = test.receiverStatus;
        receiver.SetHandler([receiverStatus](const kftest::RecordedRequest&) {
            return kftest::ScriptedReply::Json(receiverStatus, "{}");
        });
        // Both starting points are taken before the push is sent, since the delivery may happen at
        // any moment after that.
        const std::size_t deliveriesBefore = receiver.RequestCount();
        const std::string before = Scrape(scraper);
        auto reply = client.Send("POST", "/push/send", test.packet, {{"Authorization", test.authorization}});
        ASSERT_TRUE(reply.ok()) << test.what << ": " << reply.error();
        EXPECT_EQ(reply.value().status, test.status) << test.what << ": " << reply.value().body;
        // The send is counted before its reply goes out; a delivery some time after the push.
        const auto moved = [&](const std::string& exposition) {
            // Each expected series has to have moved, not just one: for an accepted push the send
            // counter changes first and the delivery counter follows later.
            return std::all_of(test.moves.begin(), test.moves.end(), [&](const std::string& series) {
                return Sample(exposition, series) != Sample(before, series);
            });
        };
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        std::string after = Scrape(scraper);
        while (!moved(after) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);  // pacing the scrapes, not waiting for a state
            after = Scrape(scraper);
        }
        for (const std::string& series : watched) {
            const bool moves = std::find(test.moves.begin(), test.moves.end(), series) != test.moves.end();
            // Exactly 1 is required where a move is expected, so a push counted twice or a second
            // delivery attempt is caught as well as a missing one.
            EXPECT_EQ(Sample(after, series) - Sample(before, series), moves ? 1.0 : 0.0)
                << test.what << ": " << series << after;
        }
        // A delivery follows from an accepted push, whatever the receiver then answers. A refused,
        // invalid or unavailable push must not reach the receiver at all.
        const bool attempted = std::find(test.moves.begin(), test.moves.end(), accepted) != test.moves.end();
        EXPECT_EQ(receiver.RequestCount() - deliveriesBefore, attempted ? 1u : 0u) << test.what;
        if (test.broker == Broker::Down) {
            ASSERT_TRUE(broker.Restart().ok());
        }
    }
    const std::string exposition = Scrape(scraper);
    // Looks for the name itself, because Sample gives 0 both for a series that is absent and for
    // one whose value is 0.
    EXPECT_NE(exposition.find("\nkeyfinch_webhook_handed_over "), std::string::npos) << exposition;
    EXPECT_EQ(PromtoolComplaints(exposition), "") << "no error, no lint either";
}

// Large bodies past --body-budget-bytes wait their turn, and the metrics show it: the second of
// two bodies that each fit alone waits while the first is read, and is read as soon as the first
// is in, or as soon as a client that went away in the middle of its body has been dropped.
TEST(OperationsMetricsTest, ALargeBodyWaitsForTheBudgetAndIsReadOnceRoomIsMade) {
    kftest::ServerOptions options;
    // The budget of 50000 has room for one body of 40000 bytes but not for two, which would need
    // 80000.
    options.extraServeArgs = {"--metrics-listen", "127.0.0.1:0", "--body-budget-bytes", "50000"};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    const std::uint16_t metricsPort = MetricsPort(server);
    ASSERT_NE(metricsPort, 0) << server.Log();
    kftest::HttpTestClient scraper("127.0.0.1", metricsPort);
    // Bytes taken and connections waiting, once they are `expected` (or what they were at the deadline).
    const auto budgetBecomes = [&](std::pair<double, double> expected) {
        // Both numbers are read from the same scrape, so they describe one moment. The loop
        // scrapes at least once, and if the pair never turns up the last one seen goes into the
        // failure text.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::pair<double, double> seen;
        do {
            const std::string exposition = Scrape(scraper);
            seen = {Sample(exposition, "keyfinch_http_body_budget_bytes"),
                    Sample(exposition, "keyfinch_http_body_waiters")};
        } while (seen != expected && std::chrono::steady_clock::now() < deadline);
        // An AssertionResult converts to true or false and carries its message, so ASSERT_TRUE
        // around a call prints the values that were found instead of just "false".
        return seen == expected
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "taken " << seen.first << ", waiting " << seen.second;
    };
    const std::string body(40'000, 'x');  // over the 4 KiB a body may have without a share
    // The length is written out by hand and has to agree with the size of body above: a larger
    // number would leave the server waiting for bytes that are never sent.
    const std::string head =
        "POST /sessions HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: "
        "40000\r\n\r\n";
    const auto answered = [](kftest::RawConnection& connection) {
        // Any 4xx status will do. What counts is that an answer comes at all, since the server
        // gives one after it was able to read the body.
        return connection.ReadUntil("\r\n\r\n").starts_with("HTTP/1.1 4");  // the body is no sign-in
    };

    kftest::RawConnection first(server.Port());
    // Just 100 of the 40000 bytes are sent, yet the whole 40000 must show as taken: the share
    // follows from the announced length, not from what has arrived.
    first.Write(head + body.substr(0, 100));
    ASSERT_TRUE(budgetBecomes({40'000, 0})) << "the first body holds its share while it comes in";
    kftest::RawConnection second(server.Port());
    // Sent in full, so that nothing the client still has to do can be the reason for the wait;
    // what holds it up is the budget alone.
    second.Write(head + body);
    ASSERT_TRUE(budgetBecomes({40'000, 1})) << "the second waits, though all of it was sent";
    // The remaining 39900 bytes complete the first body, which frees its share for the second.
    first.Write(body.substr(100));
    EXPECT_TRUE(answered(first));
    EXPECT_TRUE(answered(second)) << "read once the first gave its share back";
    // Back at zero, both shares were returned. The second half of the test needs this as its
    // starting point, since a leftover share would spoil the numbers it waits for.
    EXPECT_TRUE(budgetBecomes({0, 0}));

    // Held by a unique_ptr so that the connection can be closed in the middle of the test, while
    // its body is still incomplete.
    auto leaving = std::make_unique<kftest::RawConnection>(server.Port());
    leaving->Write(head + body.substr(0, 100));
    ASSERT_TRUE(budgetBecomes({40'000, 0}));
    kftest::RawConnection behind(server.Port());
    behind.Write(head + body);
    ASSERT_TRUE(budgetBecomes({40'000, 1}));
    // Destroying the client closes the socket with 39900 bytes outstanding. The server has to
    // notice that and give back the share, or the connection behind it would wait for room that
    // never comes.
    leaving.reset();  // gone in the middle of its body
    EXPECT_TRUE(answered(behind)) << "read once the one that left was dropped";
    EXPECT_TRUE(budgetBecomes({0, 0}));
}

// The settings file gives way to the environment, and both to the command line: which database
// the server looks for (none exists) shows whose word was taken.
// A request is counted under the pattern of the route that has its path, whatever the method;
// anything else (the page's other files, unknown paths, ids no route takes) under "other".
TEST(OperationsMetricsTest, EachPathIsLabelledWithItsRoutesPattern) {
    struct Case {
        const char* path;
        const char* label;
    };
    // An id may carry a sign, as /sessions/-1 shows, but letters or nothing after the slash lead
    // to "other". The query is cut off before matching, so /codes/7?x=1 counts like /codes/7.
    // Grouping unknown paths this way keeps the number of label values fixed, whatever clients ask
    // for.
    const Case cases[] = {
        {"/codes", "/codes"},
        {"/codes/7", "/codes/{id}"},
        {"/codes/abc", "other"},
        {"/codes/", "other"},
        {"/sessions/-1", "/sessions/{id}"},
        {"/sessions", "/sessions"},
        {"/healthz", "/healthz"},
        {"/feed.atom", "/feed.atom"},
        {"/push/send", "/push/send"},
        {"/events", "/events"},
        {"/", "/"},
        {"/app.1a2b3c4d.js", "other"},
        {"/codes/7?x=1", "/codes/{id}"},
        {"", "other"},
    };
    for (const Case& c : cases) {
        // RouteOf is a static function of the path alone, so the whole table runs without starting
        // a server.
        EXPECT_EQ(server::ServerMetrics::RouteOf(c.path), c.label) << c.path;
    }
}

TEST(OperationsConfigTest, OptionsWinOverTheEnvironmentWhichWinsOverTheSettingsFile) {
    // Which of the two stronger sources is set in this run; the settings file is there in all of
    // them. looksFor is the file name that must then appear in the error.
    struct Case {
        bool environment;
        bool option;
        const char* looksFor;
    };
    // All four combinations are listed. The last one shows that the option also wins directly over
    // the file, without the environment in between.
    const std::vector<Case> cases{{false, false, "from-file.db"},
                                  {true, false, "from-environment.db"},
                                  {true, true, "from-option.db"},
                                  {false, true, "from-option.db"}};
    kftest::TempFolder folder("keyfinch-config");
    const fs::path settings = folder.Path() / "keyfinch-server.conf";
    // Each source names a different file, so the name in the error tells which one was used. The
    // file also asks for JSON logs, and the check below expects the JSON form in every run, which
    // shows that the file is read even when its database setting is overridden.
    std::ofstream(settings) << "# comment\n[serve]\ndatabase = \"sqlite:"
                            << (folder.Path() / "from-file.db").string() << "\"\nlog-format = \"json\"\n";
    for (const Case& test : cases) {
        kftest::ChildOptions options;
        options.extraEnvironment.emplace_back(
            "KEYFINCH_DATABASE",
            test.environment ? "sqlite:" + (folder.Path() / "from-environment.db").string() : "");
        // --config belongs to the program and stands before the subcommand, while --database is an
        // option of serve and has to follow it.
        std::vector<std::string> argv{kftest::ServerProcess::BinaryPath().string(), "--config",
                                      settings.string(), "serve"};
        if (test.option) {
            argv.push_back("--database=sqlite:" + (folder.Path() / "from-option.db").string());
        }
        auto run = kftest::RunChild(argv, options);
        ASSERT_TRUE(run.ok()) << run.error();
        EXPECT_EQ(run.value().exitCode, 2) << run.value().output;
        EXPECT_NE(run.value().output.find("\"message\":\"no database at " +
                                          (folder.Path() / test.looksFor).string()),
                  std::string::npos)
            << test.looksFor << "\n"
            << run.value().output;
    }
}

// The shipped settings file is read whole; a key no option has is named, never passed over.
TEST(OperationsConfigTest, TheShippedFileParsesAndAMistypedKeyIsRefused) {
    kftest::TempFolder folder("keyfinch-config");
    const fs::path mistyped = folder.Path() / "mistyped.conf";
    // The other key in the file is spelled correctly, so the mistyped one is the only thing left
    // to refuse.
    std::ofstream(mistyped) << "[serve]\nlisten = \"127.0.0.1:0\"\nlog-levle = \"debug\"\n";
    struct Case {
        fs::path file;
        const char* says;
    };
    // For the shipped file, an error about the database is the sign of success: the server got
    // through all the settings and on to opening its store. This needs a machine without a
    // database at that path. The refusal of the other file names the key together with its
    // section.
    const std::vector<Case> cases{
        {KEYFINCH_SOURCE_DIR "/server/deploy/keyfinch-server.conf",
         "no database at /var/lib/keyfinch/keyfinch.db"},
        {mistyped, "serve.log-levle"},
    };
    for (const Case& test : cases) {
        kftest::ChildOptions options;
        options.extraEnvironment = {{"KEYFINCH_DATABASE", ""}};
        auto run = kftest::RunChild(
            {kftest::ServerProcess::BinaryPath().string(), "--config", test.file.string(), "serve"}, options);
        ASSERT_TRUE(run.ok()) << run.error();
        EXPECT_EQ(run.value().exitCode, 2) << run.value().output;
        EXPECT_NE(run.value().output.find(test.says), std::string::npos) << run.value().output;
    }
}

// The lines ten wrong passwords and the lock after them leave, one each, at --log-level warning
// (nothing at info is written); fail2ban's own tool finds them with the shipped filter and finds
// nothing in a normal day's log. systemd's notify socket hears READY=1 and then STOPPING=1.
TEST(OperationsLogTest, SecurityLinesFeedTheFail2banFilterAndSystemdHearsReadyAndStopping) {
    if (!fs::exists("/usr/bin/fail2ban-regex")) {
        GTEST_SKIP() << "fail2ban is not installed (scripts/setup.sh test installs it)";
    }
    // This first server provides the log of an ordinary day: a correct sign-in, a permitted
    // request and a page that does not exist. Its folder and database are used again below, so it
    // stays in scope until the end.
    kftest::ServerProcess normal;
    ASSERT_TRUE(normal.Start().ok()) << normal.Log();
    {
        kftest::HttpTestClient client("127.0.0.1", normal.Port());
        auto reader =
            client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
        ASSERT_TRUE(reader.ok() && reader.value().status == 201);
        const std::string token = reader.value().Json()["data"].value("access_token", "");
        auto codes = client.SendAuthorized("GET", "/codes", token);
        ASSERT_TRUE(codes.ok() && codes.value().status == 200);
        auto missing = client.Send("GET", "/no-such-page");
        ASSERT_TRUE(missing.ok() && missing.value().status == 404);
    }
    // The server is stopped before its log is examined, so the lines of the shutdown are part of
    // what the filter must not match.
    ASSERT_TRUE(normal.Stop().ok()) << normal.Log();
    const FilterRun quiet = RunFilter(normal.Folder() / "server.log");
    // A tool that failed to run leaves -1 and so does not pass for a quiet log.
    EXPECT_EQ(quiet.matched, 0) << quiet.output;

    // The same database, served at --log-level warning under a notify socket.
    NotifySocket notify(normal.Folder() / "notify");
    // The socket has to be bound before the server starts, or the READY message would have no
    // receiver.
    ASSERT_TRUE(notify.Bound());
    const fs::path log = normal.Folder() / "warnings.log";
    kftest::ChildOptions options;
    options.outputFile = log;
    options.extraEnvironment = {{"NOTIFY_SOCKET", notify.Path().string()}};
    // Serving the first server's database means the account reader already exists here. The access
    // log is off and the level is warning, so little besides the security lines ends up in this
    // log.
    auto pid = kftest::SpawnChild({kftest::ServerProcess::BinaryPath().string(), "serve", "--database",
                                   normal.Database(), "--listen", "127.0.0.1:0", "--password-cost", "minimum",
                                   "--threads", "2", "--log-level", "warning", "--access-log", "off"},
                                  options);
    ASSERT_TRUE(pid.ok()) << pid.error();
    pid_t server = pid.value();
    // The port comes out of the READY message, because the level chosen above keeps informational
    // lines, such as one naming the address, out of the log.
    const std::string ready = notify.Receive();
    std::smatch port;
    ASSERT_TRUE(
        std::regex_search(ready, port, std::regex("READY=1\nSTATUS=listening on 127\\.0\\.0\\.1:(\\d+)")))
        << ready << kftest::ReadWholeFile(log);
    {
        kftest::HttpTestClient client("127.0.0.1", static_cast<std::uint16_t>(std::stoi(port[1])));
        const std::string wrong = R"({"username":"reader","password":"not-the-password-42"})";
        // Ten attempts are still answered as wrong passwords with 401. The eleventh, with the very
        // same body, meets the lock and gets 429.
        for (int attempt = 0; attempt < 10; ++attempt) {
            auto refused = client.Send("POST", "/sessions", wrong);
            ASSERT_TRUE(refused.ok() && refused.value().status == 401) << attempt;
        }
        auto locked = client.Send("POST", "/sessions", wrong);
        ASSERT_TRUE(locked.ok());
        EXPECT_EQ(locked.value().status, 429);
    }
    // Waits for the process to end, for 30 seconds at most, so the log is complete when it is read
    // below. Without an exit code the optional is empty and the comparison with 0 fails.
    const std::optional<int> exited = kftest::TerminateChild(server, 30s);
    EXPECT_EQ(exited, 0);
    EXPECT_EQ(notify.Receive(), "STOPPING=1");

    const std::string written = kftest::ReadWholeFile(log);
    // The passwords tried must not turn up in the log either, which the next check covers: people
    // mistype their real ones, and logs are read more widely than the account table.
    EXPECT_EQ(written.find("[info]"), std::string::npos) << written;
    EXPECT_EQ(written.find("not-the-password-42"), std::string::npos) << written;
    const FilterRun attack = RunFilter(log);
    // Ten failed sign-ins and one lock make 11. The attempt that met the lock must leave a single
    // line, since logging it as a failure too would make 12.
    EXPECT_EQ(attack.matched, 11) << attack.output << written;
    EXPECT_NE(written.find("security: sign-in locked client=127.0.0.1 account=\"reader\""), std::string::npos)
        << written;
}

}  // namespace
