// How each kind of failure of an administrator's change ends: what is tried again and after how long
// (scene time on the manual clock), and which dialog the administrator sees with which words. The
// real keyfinch-server gives every status it can produce (403, 404, 409, a 503 while another
// process holds its database); a scripted server gives the rest (500, 429, a 503 with its own
// Retry-After, a 401 and its session recovery), and a closed port refuses the connection.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "ClientFixture.h"
#include "support/ScriptedHttpServer.h"
#include "support/ServerProcess.h"
#include "support/SqliteWriteLock.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using namespace std::chrono_literals;

constexpr float kRetryDelay = 0.5f;
constexpr double kFrame = 1.0 / 60.0;

enum class Source { RealServer, Scripted, ClosedPort };
enum class Change { AddSampleCodeAgain, AddNewCode, DeleteMissingCode };

struct FailureKind {
    const char* name;
    Source source;
    Change change;
    std::vector<ScriptedReply> replies;  // Scripted: the answers to the change, in order
    const char* account = "admin";
    bool holdDatabase = false;  // RealServer: another process holds the write lock
    // What must happen.
    int attempts;
    std::vector<double> waits;  // seconds from each failed attempt to the next
    std::optional<std::string> dialogTitle;
    std::string dialogBody;  // exact, or empty to skip
    bool changed = false;    // the change was taken in the end
    // Requests between the attempts (a session recovery), in order; its exchanges add to the wait.
    std::vector<std::string> between = {};
};

ScriptedReply WithRetryAfter(int status, const char* seconds) {
    ScriptedReply reply = ScriptedReply::Json(status, fmt::format(R"({{"statusCode":{},"success":false,)"
                                                                  R"("messages":["slow down"],"data":{{}}}})",
                                                                  status));
    reply.headers.emplace_back("Retry-After", seconds);
    return reply;
}

std::string FirstSampleCode() {
    std::ifstream file(kftest::ServerOptions::SampleCodesFile());
    return nlohmann::json::parse(file).at(0).at("code").get<std::string>();
}

std::string Body(const std::string& code) {
    return R"({"code":")" + code +
           R"(","reward":"1 Golden Key","platform":"Universal","game":"Borderlands 3","discovery":"now","expiry":"never"})";
}

const std::string kConnectionTitle = "Please check your connection.";
const std::string kNewCode = "FAILS-KINDS-TEST0-CODE0-00001";

std::vector<FailureKind> Kinds() {
    const std::string created =
        R"({"statusCode":201,"success":true,"messages":["Shift code created"],"data":{"id":40}})";
    ScriptedReply unauthorized = ScriptedReply::Json(
        401, R"({"statusCode":401,"success":false,"messages":["Access token has expired"],"data":{}})");
    // clang-format off
    return {
        // name, source, change, scripted replies, account, hold the database,
        // attempts, waits, dialog title, dialog body, changed, requests between attempts
        {"connection refused", Source::ClosedPort, Change::AddNewCode, {}, "admin", false,
         3, {kRetryDelay, kRetryDelay}, kConnectionTitle, "", false},
        {"server error 500", Source::Scripted, Change::AddNewCode,
         {ScriptedReply::Json(500, "{}"), ScriptedReply::Json(500, "{}"), ScriptedReply::Json(500, "{}")}, "admin", false,
         3, {kRetryDelay, kRetryDelay}, kConnectionTitle, "", false},
        {"503 with its Retry-After", Source::Scripted, Change::AddNewCode,
         {WithRetryAfter(503, "3"), WithRetryAfter(503, "2"), ScriptedReply::Json(201, created)}, "admin", false,
         3, {3.0, 2.0}, std::nullopt, "", true},
        {"503 from the real server's busy database", Source::RealServer, Change::AddNewCode, {}, "admin", true,
         3, {1.0, 1.0}, kConnectionTitle, "", false},
        {"429 with its Retry-After", Source::Scripted, Change::AddNewCode,
         {WithRetryAfter(429, "2"), WithRetryAfter(429, "2"), WithRetryAfter(429, "2")}, "admin", false,
         3, {2.0, 2.0}, kConnectionTitle, "", false},
        {"401 recovers the session and tries again", Source::Scripted, Change::AddNewCode,
         {unauthorized, ScriptedReply::Json(201, created)}, "admin", false,
         2, {kRetryDelay}, std::nullopt, "", true, {"DELETE /sessions/7", "POST /sessions"}},
        {"403 for a reader's account", Source::RealServer, Change::AddNewCode, {}, "reader", false,
         1, {}, "Not saved", "This account is not allowed to change codes", false},
        {"404 for a code already deleted", Source::RealServer, Change::DeleteMissingCode, {}, "admin", false,
         1, {}, "Not deleted", "No shift code with that id", false},
        {"409 for a code text another code has", Source::RealServer, Change::AddSampleCodeAgain, {}, "admin", false,
         1, {}, "Not saved", "Another shift code has this code text: id 1", false},
    };
    // clang-format on
}

class KeyfinchAPIFailureKindsTest : public ClientFixture {
protected:
    // Every attempt of the change: when it went out and, if it failed, when that was known.
    struct Attempt {
        double started = -1;
        double failed = -1;
    };

    // Runs frames until the change has ended (the last attempt and any dialog), noting the scene
    // time of each attempt's start and failure from the client's log lines of that frame.
    std::vector<Attempt> RunChange(engine::Task task, const std::string& operation) {
        const std::string start = "Running " + operation + "() coroutine...";
        const std::string failedPrefix = operation + " failed";
        std::vector<Attempt> attempts;
        std::size_t seen = 0;
        api->StartTask(std::move(task));
        int quietFrames = 0;
        EXPECT_TRUE(RunUntil(
            [&] {
                const auto& lines = log.Lines();
                for (; seen < lines.size(); ++seen) {
                    if (lines[seen] == start) {
                        attempts.push_back({scene.GetClock().Time(), -1});
                    } else if (lines[seen].rfind(failedPrefix, 0) == 0 && !attempts.empty()) {
                        attempts.back().failed = scene.GetClock().Time();
                    }
                }
                quietFrames =
                    api->requestInProgress || scene.GetTasks().RunningCount() > 0 ? 0 : quietFrames + 1;
                return quietFrames > 5;
            },
            60s));
        return attempts;
    }
};

TEST_F(KeyfinchAPIFailureKindsTest, EachKindEndsAsItShould) {
    for (const FailureKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        log.ClearLines();
        host.alerts.clear();
        api->retryCount = 0;
        api->popupDisplayed = false;
        api->refusalDisplayed = false;
        api->retryDelay = kRetryDelay;
        saved.session_id = -1;

        std::optional<kftest::ServerProcess> real;
        std::optional<ScriptedHttpServer> scripted;
        std::optional<kftest::SqliteWriteLock> lock;
        std::string operation = "PostShiftCode";
        api->utcNow = &common::NowUtc;
        if (kind.source == Source::RealServer) {
            kftest::ServerOptions options;
            options.extraServeArgs = {"--write-wait", "1"};
            real.emplace(options);
            ASSERT_TRUE(real->Start().ok()) << real->Log();
            PointAt(real->BaseUrl());
        } else if (kind.source == Source::Scripted) {
            scripted.emplace();
            PointAt(scripted->BaseUrl());
            // A live session 7: only the change (and a recovery) goes out.
            saved.session_id = 7;
            saved.access_token = "t-7";
            saved.access_token_expiry = common::FormatDateText(common::NowUtc() + 20min);
            saved.refresh_token_expiry = common::FormatDateText(common::NowUtc() + 24h);
            // The handler is copied by the server: the replies left are shared state.
            auto replies =
                std::make_shared<std::deque<ScriptedReply>>(kind.replies.begin(), kind.replies.end());
            scripted->SetHandler([replies](const RecordedRequest& request) {
                if (request.target == "/codes" && request.method == "POST") {
                    if (replies->empty()) {
                        return ScriptedReply::Json(500, "{}");
                    }
                    ScriptedReply reply = replies->front();
                    replies->pop_front();
                    return reply;
                }
                if (request.method == "DELETE") {
                    return ScriptedReply::Json(
                        200, R"({"statusCode":200,"success":true,"messages":[],"data":{"session_id":7}})");
                }
                if (request.target == "/sessions") {
                    const std::string expiry = common::FormatDateText(common::NowUtc() + 20min);
                    return ScriptedReply::Json(
                        201, R"({"statusCode":201,"success":true,"messages":[],"data":{"session_id":8,)"
                             R"("access_token":"t-8","access_token_expiry":")" +
                                 expiry + R"(","refresh_token":"r-8","refresh_token_expiry":")" + expiry +
                                 R"("}})");
                }
                return ScriptedReply::Json(200, R"({"statusCode":200,"success":true,"messages":[],)"
                                                R"("data":{"shiftCodes":[]}})");
            });
        } else {
            PointAt("http://127.0.0.1:1");  // nothing listens there
            saved.session_id = 7;
            saved.access_token = "t-7";
            saved.access_token_expiry = common::FormatDateText(common::NowUtc() + 20min);
            saved.refresh_token_expiry = common::FormatDateText(common::NowUtc() + 24h);
        }
        api->apiUsername = kind.account;
        api->apiPassword = std::string(kind.account) + "-password";

        engine::Task task;
        switch (kind.change) {
            case Change::AddNewCode:
                task = api->PostShiftCode(Body(kNewCode), [] {});
                break;
            case Change::AddSampleCodeAgain:
                task = api->PostShiftCode(Body(FirstSampleCode()), [] {});
                break;
            case Change::DeleteMissingCode:
                operation = "DeleteShiftCode";
                task = api->DeleteShiftCode("999999", [] {});
                break;
        }
        if (kind.holdDatabase) {
            // The session first, while the database is free; then the change meets the lock.
            ASSERT_TRUE(RunToEnd(api->ValidateSession()));
            lock.emplace(real->Database());
        }
        const std::vector<Attempt> attempts = RunChange(std::move(task), operation);

        ASSERT_EQ(static_cast<int>(attempts.size()), kind.attempts) << ::testing::PrintToString(log.Lines());
        for (std::size_t i = 0; i < kind.waits.size(); ++i) {
            ASSERT_GE(attempts[i].failed, 0) << "attempt " << i << " did not fail";
            const double waited = attempts[i + 1].started - attempts[i].failed;
            if (kind.between.empty()) {
                EXPECT_NEAR(waited, kind.waits[i], 3 * kFrame) << "wait " << i;
            } else {
                EXPECT_GE(waited, kind.waits[i] - kFrame) << "wait " << i;
            }
        }
        if (!kind.between.empty()) {
            std::vector<std::string> sent;
            for (const RecordedRequest& request : scripted->Requests()) {
                sent.push_back(request.method + " " + request.target);
            }
            std::vector<std::string> expected{"POST /codes"};
            expected.insert(expected.end(), kind.between.begin(), kind.between.end());
            expected.push_back("POST /codes");
            expected.push_back("GET /codes");
            EXPECT_EQ(sent, expected);
        }
        if (kind.dialogTitle) {
            ASSERT_EQ(host.alerts.size(), 1u);
            EXPECT_EQ(host.alerts[0].content.title, *kind.dialogTitle);
            if (!kind.dialogBody.empty()) {
                EXPECT_EQ(host.alerts[0].content.body, kind.dialogBody);
            }
        } else {
            EXPECT_TRUE(host.alerts.empty());
        }
        EXPECT_EQ(Logged(operation == "PostShiftCode"
                             ? "Shift code posted sucessfully, fetching updated shift codes..."
                             : "Shift code deleted sucessfully, fetching updated shift codes..."),
                  kind.changed);
        EXPECT_FALSE(api->requestInProgress);
    }
}

// A refusal is final for the change, but the client stays usable: the next request goes out at
// once with a full budget, and the refusal dialog is shown once however often it is refused.
TEST_F(KeyfinchAPIFailureKindsTest, ARefusalLeavesTheBudgetAndTheNextRequestAlone) {
    kftest::ServerProcess real;
    ASSERT_TRUE(real.Start().ok()) << real.Log();
    PointAt(real.BaseUrl());
    api->apiUsername = "admin";
    api->apiPassword = "admin-password";
    bool done = false;
    ASSERT_TRUE(RunToEnd(api->PostShiftCode(Body(FirstSampleCode()), [&] { done = true; })));
    ASSERT_TRUE(RunToEnd(api->PostShiftCode(Body(FirstSampleCode()), [&] { done = true; })));
    EXPECT_FALSE(done);
    EXPECT_EQ(api->retryCount, 0);
    ASSERT_EQ(host.alerts.size(), 1u) << "the second refusal comes while the first dialog is up";
    EXPECT_EQ(std::count(log.Lines().begin(), log.Lines().end(), "Running PostShiftCode() coroutine..."), 2);

    host.PressOk();
    EXPECT_FALSE(api->refusalDisplayed);
    ASSERT_TRUE(RunToEnd(api->PostShiftCode(Body(kNewCode), [&] { done = true; })) && RunUntilQuiet());
    EXPECT_TRUE(done);
    EXPECT_EQ(host.alerts.size(), 1u);
}

}  // namespace
}  // namespace kftest
