// keyfinch-server under load and faults, over real HTTP: reads keep being answered during a flood
// of sign-ins and while another process holds the SQLite write lock; sign-in limits and session
// purging as the command line sets them.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"
#include "support/SqliteWriteLock.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kReaderLogin = R"({"username":"reader","password":"reader-password"})";
constexpr const char* kAdminLogin = R"({"username":"admin","password":"admin-password"})";
// A template for most uses: the parallel writers and the batch test replace its code text, because
// a text can be stored only once.
constexpr const char* kNewCode =
    R"({"code":"QQQQQ-WWWWW-EEEEE-RRRRR-TTTTT","reward":"1 Golden Key","platform":"Universal",)"
    R"("game":"Borderlands 3","discovery":"01/02/2023 13:05","expiry":"never"})";

// `id` goes into the /sessions/ID path, `access` into the Authorization header and `refresh` into
// the body of a refresh.
struct SignedIn {
    int id = 0;
    std::string access;
    std::string refresh;
};

// Checks the connection and the status in one expectation and prints whichever explains the
// failure. A caller that gets empty tokens back has already had the failure recorded.
SignedIn SignIn(kftest::HttpTestClient& client, const char* login) {
    auto reply = client.Send("POST", "/sessions", login);
    EXPECT_TRUE(reply.ok() && reply.value().status == 201)
        << (reply.ok() ? reply.value().body : reply.error());
    if (!reply.ok()) {
        return {};
    }
    const auto data = reply.value().Json()["data"];
    return {data.value("session_id", 0), data.value("access_token", ""), data.value("refresh_token", "")};
}

// `count` GET /codes one after another; returns how many got 200.
int ReadCodes(kftest::HttpTestClient& client, const std::string& token, int count) {
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        auto reply = client.SendAuthorized("GET", "/codes", token);
        // The conditional covers the whole && expression, so this adds 1 only for a reply with
        // status 200. A failed connection counts as unanswered, and value() is not touched in that
        // case.
        answered += reply.ok() && reply.value().status == 200 ? 1 : 0;
    }
    return answered;
}

// Polls for about ten seconds, 2000 times 5 ms, before giving up. It searches the whole log on
// each pass, so a line written before the call counts as well.
bool WaitForLog(const kftest::ServerProcess& server, const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
        if (server.Log().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(ServerLoadTest, ReadsAreAnsweredDuringASignInFloodAndAFullQueueGets503) {
    kftest::ServerOptions options;
    options.passwordCost = "interactive";  // the decoy check for unknown names costs a real one
    // One thread and two queue places hold three sign-ins at most, so eight clients at once must
    // overflow them. The failure limit is far above the 8 * 400 = 3200 attempts the flood can
    // make; otherwise the limiter would answer 429 before the queue was put to the test.
    options.extraServeArgs = {"--password-threads", "1",      "--password-queue", "2",
                              "--sign-in-failures", "1000000"};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient reader("127.0.0.1", server.Port());
    // Signs in before the flood, as this sign-in would otherwise compete for the same queue and
    // might be refused.
    const SignedIn session = SignIn(reader, kReaderLogin);

    // Shared by the eight flood threads and the test's own thread, hence atomic.
    std::atomic<bool> stop = false;
    std::atomic<int> refused = 0;  // 503 with Retry-After
    std::atomic<int> rejected = 0;
    std::atomic<int> other = 0;
    std::vector<std::thread> flood;
    for (int i = 0; i < 8; ++i) {
        // `i` is copied because the loop goes on changing it while the thread runs. The rest is
        // captured by reference, which holds because the threads are joined before those variables
        // go out of scope.
        flood.emplace_back([&, i] {
            kftest::HttpTestClient client("127.0.0.1", server.Port());
            const std::string body =
                json{{"username", "nobody-" + std::to_string(i)}, {"password", "wrong"}}.dump();
            // The bound of 400 ends the flood even if `stop` is not set, so that joining cannot
            // wait for ever.
            for (int n = 0; n < 400 && !stop; ++n) {
                auto reply = client.Send("POST", "/sessions", body);
                // A 503 without Retry-After does not count as a proper refusal. It falls through
                // to `other`, which must be 0 at the end.
                if (reply.ok() && reply.value().status == 503 &&
                    !reply.value().Header("retry-after").empty()) {
                    ++refused;
                } else if (reply.ok() && reply.value().status == 401) {
                    // A 401 means that the password check was really carried out, so this counts
                    // the sign-ins that got through the queue.
                    ++rejected;
                } else {
                    ++other;
                }
            }
        });
    }
    // Waits for the first refusal before measuring the reads. The second condition ends the wait
    // if all 3200 attempts finish without one; `refused` is then 0 and the check below fails
    // instead of the test hanging.
    while (refused == 0 && rejected + other < 8 * 400) {
        std::this_thread::sleep_for(1ms);  // the queue is full from here on
    }
    // Runs while the flood is still going, so the reads compete with it for the server.
    const int answered = ReadCodes(reader, session.access, 100);
    // Set before joining, so that each thread stops after the request it is in.
    stop = true;
    for (auto& thread : flood) {
        thread.join();
    }
    EXPECT_EQ(answered, 100);
    EXPECT_GT(refused, 0) << "eight sign-ins at once overflow one thread and two queue places";
    EXPECT_GT(rejected, 0);
    EXPECT_EQ(other, 0);
    // The pool drains: a real sign-in works once the flood is over.
    EXPECT_FALSE(SignIn(reader, kReaderLogin).access.empty());
}

// `count` POST /codes at once, each on a connection of its own; their statuses and Retry-After
// values once all have been answered.
class ParallelWriters {
public:
    // Starts the threads and returns without waiting for replies. Port, token and `i` are copied,
    // because the constructor's arguments may be gone before a thread uses them. The threads hold
    // `this`, so the object has to stay where it is until they are joined.
    ParallelWriters(std::uint16_t port, const std::string& token, int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, port, token, i] {
                kftest::HttpTestClient client("127.0.0.1", port);
                // Longer than the longest --write-wait used here, 30 seconds, so the server's
                // answer arrives before the client gives up.
                client.SetTimeout(60s);
                auto body = json::parse(kNewCode);
                // With i = 3 the text is PARA3-WWWWW-EEEEE-RRRRR-TTTTT. The first group keeps its
                // five characters only while `count` is at most 10.
                body["code"] = "PARA" + std::to_string(i) + "-WWWWW-EEEEE-RRRRR-TTTTT";  // one new code each
                auto reply = client.SendAuthorized("POST", "/codes", token, body.dump());
                // Taken after the reply has arrived, so it guards the list alone and the requests
                // still run side by side.
                std::lock_guard guard(lock_);
                // Status 0 stands for a request that got no reply. Entries are in order of
                // completion, not of `i`.
                replies_.emplace_back(reply.ok() ? reply.value().status : 0,
                                      reply.ok() ? reply.value().Header("retry-after") : "");
            });
        }
    }
    // A fatal assertion may leave the test before it calls Join(), and destroying a thread that
    // can still be joined ends the program. The tests declare the write lock first, so on such an
    // exit it is still held here, and the join lasts until the waiting requests are answered or
    // time out.
    ~ParallelWriters() { Join(); }
    std::vector<std::pair<int, std::string>> Join() {
        for (auto& thread : threads_) {
            thread.join();
        }
        // Makes a second call harmless: the destructor's Join() finds no threads left. Once they
        // are joined, `replies_` can be read without the mutex.
        threads_.clear();
        return replies_;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<int, std::string>> replies_;
    std::vector<std::thread> threads_;
};

// A server with the given --write-wait, and a reader and an admin signed in to it.
class WriteLockTest : public ::testing::Test {
protected:
    // Not SetUp(), because each test chooses its own bound. It must come before the members are
    // used, since the optionals are empty until then. Both sign-ins happen here, ahead of the
    // tests' lock, as storing a session is itself a write.
    void Start(const char* writeWait) {
        kftest::ServerOptions options;
        options.extraServeArgs = {"--write-wait", writeWait};
        server_.emplace(options);
        ASSERT_TRUE(server_->Start().ok()) << server_->Log();
        reader_.emplace("127.0.0.1", server_->Port());
        admin_.emplace("127.0.0.1", server_->Port());
        readerSession_ = SignIn(*reader_, kReaderLogin);
        adminSession_ = SignIn(*admin_, kAdminLogin);
    }

    std::optional<kftest::ServerProcess> server_;
    std::optional<kftest::HttpTestClient> reader_;
    std::optional<kftest::HttpTestClient> admin_;
    SignedIn readerSession_;
    SignedIn adminSession_;
};

TEST_F(WriteLockTest, ReadsAreAnsweredWhileAnotherProcessHoldsTheWriteLock) {
    Start("30");  // writers stay waiting for as long as the reads take
    auto& server = *server_;
    auto& reader = *reader_;
    const SignedIn& readerSession = readerSession_;
    const SignedIn& adminSession = adminSession_;
    // Counted before the lock is taken, as the base for the check at the end.
    const std::size_t before = reader.SendAuthorized("GET", "/codes", readerSession.access)
                                   .value()
                                   .Json()["data"]["shiftCodes"]
                                   .size();

    // Opens the server's database file from the test process, which is what makes it another
    // process's lock from the server's point of view.
    kftest::SqliteWriteLock lock(server.Database());
    // More waiting writers than the server has I/O threads: none of them may hold up a read.
    ParallelWriters writers(server.Port(), adminSession.access, 4);
    // The reads prove something only while the four writers are really blocked. Without this wait
    // they could all be over before the first POST arrived.
    ASSERT_TRUE(server.WaitForLog("4 write(s) wait for the database lock")) << server.Log();
    EXPECT_EQ(ReadCodes(reader, readerSession.access, 100), 100);

    // Must come before Join(): with the lock still held the writers would wait until their 30
    // seconds ran out and not get the expected 201.
    lock.Release();
    for (const auto& [status, retryAfter] : writers.Join()) {
        EXPECT_EQ(status, 201) << "a writer that waited within its bound goes through";
    }
    auto list = reader.SendAuthorized("GET", "/codes", readerSession.access);
    ASSERT_TRUE(list.ok());
    // Each writer used a text of its own, so all four must be stored as separate codes.
    EXPECT_EQ(list.value().Json()["data"]["shiftCodes"].size(), before + 4);
}

TEST_F(WriteLockTest, AChangeThatFindsTheDatabaseLockedGets503WithinItsBound) {
    // One second, so the writers give up while the lock is still held.
    Start("1");
    auto& server = *server_;
    auto& reader = *reader_;
    auto& admin = *admin_;
    const SignedIn& readerSession = readerSession_;
    const SignedIn& adminSession = adminSession_;

    kftest::SqliteWriteLock lock(server.Database());
    ParallelWriters writers(server.Port(), adminSession.access, 4);
    // Reads go on during the second in which the writers wait.
    EXPECT_EQ(ReadCodes(reader, readerSession.access, 20), 20);
    // Join() is called with the lock still held. It returns because the server ends each wait at
    // its bound and answers 503, not because the writes go through.
    for (const auto& [status, retryAfter] : writers.Join()) {
        EXPECT_EQ(status, 503);
        EXPECT_FALSE(retryAfter.empty());
    }
    // Every kind of change is bounded alike: a refresh, and a sign-in (it stores a session).
    const std::string sessionPath = "/sessions/" + std::to_string(readerSession.id);
    auto refresh = reader.SendAuthorized("PATCH", sessionPath, readerSession.access,
                                         json{{"refresh_token", readerSession.refresh}}.dump());
    ASSERT_TRUE(refresh.ok()) << refresh.error();
    EXPECT_EQ(refresh.value().status, 503);
    auto signIn = reader.Send("POST", "/sessions", kReaderLogin);
    ASSERT_TRUE(signIn.ok()) << signIn.error();
    EXPECT_EQ(signIn.value().status, 503);
    // A refresh that replaced the token and then failed to store it would leave the client without
    // a session. The old access token still being accepted shows that nothing was changed.
    EXPECT_EQ(ReadCodes(reader, readerSession.access, 1), 1) << "the refused refresh left the session alone";

    lock.Release();
    // After the timeouts an ordinary change must work again, so the waits that ran out have left
    // nothing blocked.
    auto added = admin.SendAuthorized("POST", "/codes", adminSession.access, kNewCode);
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added.value().status, 201) << added.value().body;
}

// Changes that queue up behind the lock are committed together once it goes; each is answered
// by its own outcome, and a code text stays unique among them: of three POSTs of one text the
// first stored wins, an identical repeat gets the stored record (200), a different one 409.
TEST_F(WriteLockTest, ChangesCommittedTogetherKeepTheirOwnOutcomes) {
    Start("30");
    auto& server = *server_;
    auto& admin = *admin_;
    const std::string token = adminSession_.access;
    auto codes = admin.SendAuthorized("GET", "/codes", token).value().Json()["data"]["shiftCodes"];
    ASSERT_GE(codes.size(), 1u);
    // Any imported code will do as the target of the PATCH; its id is read from the list instead
    // of assumed.
    const int existing = codes[0]["id"];
    // Equal arguments give equal text, which the comparison of bodies further down relies on.
    const auto withReward = [](const std::string& text, const std::string& reward) {
        auto body = json::parse(kNewCode);
        body["code"] = text;
        body["reward"] = reward;
        return body.dump();
    };
    struct Row {
        std::string method;
        std::string path;
        std::string body;
    };
    const std::string taken = "BATCH-TAKEN-TEXTX-XXXXX-XXXXX";
    // Rows 0 to 2 compete for one text, with 0 and 1 identical and 2 different. Row 3 is
    // independent of them, row 4 changes an existing code and row 5 deletes an id that does not
    // exist. The checks below use these positions, so a new row belongs at the end.
    const std::vector<Row> rows{
        {"POST", "/codes", withReward(taken, "1 Golden Key")},
        {"POST", "/codes", withReward(taken, "1 Golden Key")},
        {"POST", "/codes", withReward(taken, "2 Golden Keys")},
        {"POST", "/codes", withReward("BATCH-OTHER-TEXTX-XXXXX-XXXXX", "1 Golden Key")},
        {"PATCH", "/codes/" + std::to_string(existing), R"({"reward":"patched in a batch"})"},
        {"DELETE", "/codes/999999", ""},
    };

    kftest::SqliteWriteLock lock(server.Database());
    ParallelWriters blocker(server.Port(), token, 1);  // the writer waits for the lock with this one
    // Makes sure the blocker is the write at the front before the others are sent.
    ASSERT_TRUE(server.WaitForLog("1 write(s) wait for the database lock")) << server.Log();
    // Sized in advance so that each thread writes to an element of its own; no mutex is needed and
    // the replies keep the order of the rows.
    std::vector<kftest::HttpResult> replies(rows.size());
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        senders.emplace_back([&, i] {
            kftest::HttpTestClient client("127.0.0.1", server.Port());
            client.SetTimeout(60s);
            auto reply = client.SendAuthorized(rows[i].method, rows[i].path, token, rows[i].body);
            // Inside the lambda a fatal assertion ends only this thread's function. The row's
            // reply then keeps its default value.
            ASSERT_TRUE(reply.ok()) << reply.error();
            replies[i] = reply.value();
        });
    }
    // All of them queue behind the first.
    ASSERT_TRUE(server.WaitForLog(std::to_string(1 + rows.size()) + " write(s) wait for the database lock"))
        << server.Log();
    // By now seven writes are waiting, the blocker and the six rows, so they meet the released
    // lock together.
    lock.Release();
    for (auto& sender : senders) {
        sender.join();
    }
    for (const auto& [status, retryAfter] : blocker.Join()) {
        EXPECT_EQ(status, 201);
    }

    // Whichever of the three with the taken text was stored first decides the other two.
    int winner = -1;
    // The threads arrive in no fixed order, so any of the three may have been stored first.
    // Exactly one 201 is required: the check inside catches a second, the one after the loop
    // catches none.
    for (int i = 0; i < 3; ++i) {
        if (replies[i].status == 201) {
            EXPECT_EQ(winner, -1) << "two codes stored with one text";
            winner = i;
        }
    }
    ASSERT_NE(winner, -1) << replies[0].body << replies[1].body << replies[2].body;
    const int winnerId = replies[winner].Json()["data"]["id"];
    for (int i = 0; i < 3; ++i) {
        if (i == winner) {
            continue;
        }
        // If row 0 won, row 1 is identical and gets 200 while row 2 gets 409. If row 2 won, rows 0
        // and 1 both differ from it and both get 409.
        const bool identical = rows[i].body == rows[winner].body;
        EXPECT_EQ(replies[i].status, identical ? 200 : 409) << "row " << i << ": " << replies[i].body;
        // Holds for the conflict too: a 409 carries the id of the record that has the text.
        EXPECT_EQ(replies[i].Json()["data"]["id"], winnerId) << "row " << i;
    }
    EXPECT_EQ(replies[3].status, 201) << replies[3].body;
    EXPECT_EQ(replies[4].status, 200) << replies[4].body;
    EXPECT_EQ(replies[5].status, 404) << replies[5].body;

    // The list read right after holds exactly what the replies said.
    auto after = admin.SendAuthorized("GET", "/codes", token).value().Json()["data"]["shiftCodes"];
    // Three codes are new: the blocker's, the one with the contested text and row 3's. The PATCH
    // adds none, and the DELETE found nothing to remove.
    EXPECT_EQ(after.size(), codes.size() + 3);
    int withTakenText = 0;
    for (const auto& code : after) {
        if (code["code"] == taken) {
            ++withTakenText;
            EXPECT_EQ(code["id"], winnerId);
            // The stored reward must be the winner's, so a losing POST has not overwritten it.
            EXPECT_EQ(code["reward"], json::parse(rows[winner].body)["reward"]);
        }
        if (code["id"] == existing) {
            EXPECT_EQ(code["reward"], "patched in a batch");
        }
    }
    EXPECT_EQ(withTakenText, 1);
}

TEST(ServerLoadTest, SignInLimitsComeFromTheCommandLineAndSayWhenToRetry) {
    kftest::ServerOptions options;
    // The limits are small enough to reach within a few requests: two failures per 60 seconds and
    // three new sessions a minute.
    options.extraServeArgs = {"--sign-in-failures", "2", "--sign-in-window", "60", "--session-rate", "3"};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    struct Row {
        const char* body;
        int status;
    };
    // Each row depends on the counts left by those before it. The fourth reader sign-in is refused
    // although its password is right, and the admin's first attempt still gets 401, so the
    // reader's limit does not hold back another account. The last row has the right password too
    // and is stopped by the two failures alone.
    const std::vector<Row> rows{
        {kReaderLogin, 201},
        {kReaderLogin, 201},
        {kReaderLogin, 201},
        {kReaderLogin, 429},  // a fourth new session within the minute
        {R"({"username":"admin","password":"wrong"})", 401},
        {R"({"username":"admin","password":"wrong"})", 401},
        {kAdminLogin, 429},  // two failures used up the window
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto reply = client.Send("POST", "/sessions", rows[i].body);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(reply.value().status, rows[i].status) << "row " << i << ": " << reply.value().body;
        if (rows[i].status == 429) {
            // atoi() returns 0 for a missing or non-numeric header, so the check for a positive
            // value covers that case as well.
            const int wait = std::atoi(reply.value().Header("retry-after").c_str());
            EXPECT_GT(wait, 0) << "row " << i;
            // Neither limit looks back further than a minute, so a longer wait would be wrong.
            EXPECT_LE(wait, 60) << "row " << i;
        }
    }
}

TEST(ServerLoadTest, ExpiredSessionsArePurgedOnATimer) {
    kftest::ServerOptions options;
    // The access token outlives the refresh token here, so the purge is what ends the session.
    options.refreshLifetime = 2s;
    // With a purge each second and a lifetime of two, the session is removed a few seconds after
    // the sign-in, well within WaitForLog()'s ten.
    options.extraServeArgs = {"--session-purge-interval", "1"};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    const SignedIn session = SignIn(client, kReaderLogin);
    // Shows that the token worked at first; otherwise the 401 at the end would prove nothing.
    EXPECT_EQ(ReadCodes(client, session.access, 1), 1);
    // The count is exact because this server has had a single sign-in.
    ASSERT_TRUE(WaitForLog(server, "purged 1 expired session(s)")) << server.Log();
    auto after = client.SendAuthorized("GET", "/codes", session.access);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(after.value().status, 401);
}

}  // namespace

namespace {

TEST(ServerLoadTest, BehindATrustedProxyFailuresCountPerForwardedAddress) {
    struct Row {
        const char* forwardedFor;
        const char* password;
        int status;
    };
    // Starts a new server for each call, so failures counted in one case cannot affect the next.
    // The arguments are taken by value because the limit is appended to them.
    const auto run = [](std::vector<std::string> extraArgs, const std::vector<Row>& rows) {
        kftest::ServerOptions options;
        options.extraServeArgs = std::move(extraArgs);
        // A single failure is enough to block, so the second row already shows whether two
        // requests were counted under one address.
        options.extraServeArgs.insert(options.extraServeArgs.end(), {"--sign-in-failures", "1"});
        kftest::ServerProcess server(options);
        ASSERT_TRUE(server.Start().ok()) << server.Log();
        kftest::HttpTestClient client("127.0.0.1", server.Port());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string body = json{{"username", "reader"}, {"password", rows[i].password}}.dump();
            auto reply = client.Send("POST", "/sessions", body, {{"X-Forwarded-For", rows[i].forwardedFor}});
            ASSERT_TRUE(reply.ok()) << reply.error();
            EXPECT_EQ(reply.value().status, rows[i].status) << "row " << i << ": " << reply.value().body;
        }
    };
    run({"--trusted-proxy", "127.0.0.1"}, {{"198.51.100.1", "wrong", 401},
                                           {"198.51.100.1", "reader-password", 429},
                                           {"198.51.100.2", "reader-password", 201}});
    // Sent straight to the server, the header changes nothing.
    run({}, {{"198.51.100.1", "wrong", 401}, {"198.51.100.2", "reader-password", 429}});
}

}  // namespace
