// The client against the real keyfinch-server on loopback, with a temporary SQLite file, the
// sample codes and short token lifetimes where a test needs time to pass.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

#include "ClientFixture.h"
#include "support/ServerProcess.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using namespace std::chrono_literals;

// The expected list comes from the file the server option names, so no code is repeated in the
// tests. It keeps file order, and a file that does not parse or an entry without "code" throws and
// fails the test.
std::vector<std::string> SampleCodeTexts() {
    std::ifstream file(kftest::ServerOptions::SampleCodesFile());
    const auto json = nlohmann::json::parse(file);
    std::vector<std::string> codes;
    for (const auto& code : json) {
        codes.push_back(code.at("code").get<std::string>());
    }
    return codes;
}

class KeyfinchAPIServerTest : public ClientFixture {
protected:
    // Starts a server with these options and points the client at it with the reader account.
    void StartServer(kftest::ServerOptions options = {}) {
        server = std::make_unique<kftest::ServerProcess>(std::move(options));
        const common::Status started = server->Start();
        ASSERT_TRUE(started.ok()) << started.error() << "\n" << server->Log();
        PointAt(server->BaseUrl());
    }

    // RunUntilQuiet is reached only if the coroutine itself ran to its end, so true means that
    // both steps succeeded.
    bool Fetch() { return RunToEnd(api->GetShiftCodes()) && RunUntilQuiet(); }

    // The texts stay in list order, so comparing them with SampleCodeTexts checks the order as
    // well as the content.
    std::vector<std::string> CodeTexts() const {
        std::vector<std::string> codes;
        for (const auto& code : host.shiftCodes) {
            codes.push_back(code->Code());
        }
        return codes;
    }

    std::unique_ptr<kftest::ServerProcess> server;
};

TEST_F(KeyfinchAPIServerTest, FirstFetchCreatesASessionAndFillsTheListInReplyOrder) {
    StartServer();
    ASSERT_TRUE(Fetch());

    EXPECT_NE(saved.session_id, -1);
    EXPECT_FALSE(saved.access_token.empty());
    EXPECT_FALSE(saved.refresh_token.empty());
    EXPECT_TRUE(common::ParseDateText(saved.access_token_expiry).has_value());
    EXPECT_TRUE(common::ParseDateText(saved.refresh_token_expiry).has_value());
    ASSERT_FALSE(host.saves.empty());
    EXPECT_EQ(host.saves.back().session_id, saved.session_id);

    EXPECT_EQ(CodeTexts(), SampleCodeTexts());
    for (std::size_t i = 1; i < host.shiftCodes.size(); ++i) {
        EXPECT_LT(std::stoi(*host.shiftCodes[i - 1]->ID()), std::stoi(*host.shiftCodes[i]->ID()));
    }
    EXPECT_EQ(host.displays, 1);
    EXPECT_FALSE(host.loadingPanel);
    EXPECT_EQ(api->retryCount, 0);
    EXPECT_TRUE(host.alerts.empty());
    EXPECT_EQ(
        LinesAmong({"Session doesn't exist, starting coroutine to create session...", "New session created",
                    "Access token expires in 20 minutes", "Refresh token expires in 14 days",
                    "GET request for shift codes completed, codes found have been added"}),
        (std::vector<std::string>{"Session doesn't exist, starting coroutine to create session...",
                                  "New session created", "Access token expires in 20 minutes",
                                  "Refresh token expires in 14 days",
                                  "GET request for shift codes completed, codes found have been added"}));
}

TEST_F(KeyfinchAPIServerTest, StaleAccessTokenIsRefreshed) {
    kftest::ServerOptions options;
    options.accessLifetime = 30s;  // always within the client's one-minute margin
    StartServer(options);
    ASSERT_TRUE(Fetch());
    // A copy is needed because the second fetch writes the new tokens into the same record.
    const SavedData first = saved;

    // Without this the first fetch's lines would count too, and its closing GET line would appear
    // twice in the comparison below.
    log.ClearLines();
    ASSERT_TRUE(Fetch());

    // The same session id with two new tokens is what tells a refresh from deleting the session
    // and creating another.
    EXPECT_EQ(saved.session_id, first.session_id);
    EXPECT_NE(saved.access_token, first.access_token);
    EXPECT_NE(saved.refresh_token, first.refresh_token);
    EXPECT_EQ(CodeTexts(), SampleCodeTexts());
    EXPECT_EQ(
        LinesAmong({"Refresh token is valid, starting coroutine to patch current session",
                    "Session has been patched...",
                    "GET request for shift codes completed, codes found have been added"}),
        (std::vector<std::string>{"Refresh token is valid, starting coroutine to patch current session",
                                  "Session has been patched...",
                                  "GET request for shift codes completed, codes found have been added"}));
    EXPECT_EQ(api->retryCount, 0);
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(KeyfinchAPIServerTest, DeadSessionIsDeletedAndCreatedAgain) {
    kftest::ServerOptions options;
    options.accessLifetime = 30s;
    // A refresh token this short also falls inside the client's margin, so the second fetch cannot
    // patch the session and has to replace it. No waiting is needed for that.
    options.refreshLifetime = 30s;
    StartServer(options);
    ASSERT_TRUE(Fetch());
    const std::int32_t firstSession = saved.session_id;

    log.ClearLines();
    ASSERT_TRUE(Fetch());

    EXPECT_NE(saved.session_id, firstSession);
    // Differing from the first id is not enough, since a record merely reset to -1 after the
    // delete would pass that check.
    EXPECT_NE(saved.session_id, -1);
    EXPECT_EQ(CodeTexts(), SampleCodeTexts());
    // The same list is both the filter and the expected result, so the lines must appear once each
    // and in this order: delete, create, then fetch.
    const std::vector<std::string> path{
        "Refresh token has expired, starting coroutine to delete current session...",
        "Sucessfully deleted session",
        "Current session deleted, starting coroutine to create session...",
        "New session created",
        "Yield breaking from ValidateSession...",
        "GET request for shift codes completed, codes found have been added"};
    EXPECT_EQ(LinesAmong(path), path);
    // The old id in the log shows which session the reply was about, as the record already holds
    // the new one.
    EXPECT_TRUE(Logged("session_id = " + std::to_string(firstSession)));
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(KeyfinchAPIServerTest, WrongPasswordEndsInTheConnectionDialogAfterTheBudget) {
    StartServer();
    // This has to follow StartServer, which points the client at the server with the reader
    // account's own password.
    api->apiPassword = "not-the-password";
    // An old list is put in place first so that the test can see whether a failed fetch disturbs
    // it.
    GiveOldList();

    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntilQuiet());

    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0].content.title, "Please check your connection.");
    EXPECT_TRUE(api->popupDisplayed);
    EXPECT_GE(api->retryCount, api->maxRetrys);
    EXPECT_TRUE(Logged("PostSession max retrys reached..."));
    EXPECT_EQ(saved.session_id, -1);
    // This compares pointers, so the old entry must still be the same object and not an equal one
    // read again.
    EXPECT_EQ(host.shiftCodes.front(), old);
    // The panel is expected to stay up because no fetch succeeded; in the recovery test below it
    // goes down once the list has arrived.
    EXPECT_TRUE(host.loadingPanel);
}

TEST_F(KeyfinchAPIServerTest, ServerDownThenUpRecoversAfterRetry) {
    StartServer();
    ASSERT_TRUE(server->Stop().ok()) << server->Log();

    api->StartTask(api->GetShiftCodes());
    ASSERT_TRUE(RunUntilQuiet());
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_TRUE(host.shiftCodes.empty());
    EXPECT_TRUE(Logged("GetShiftCodes max retrys reached..."));

    const common::Status restarted = server->Restart();
    ASSERT_TRUE(restarted.ok()) << restarted.error() << "\n" << server->Log();
    host.PressOk();
    EXPECT_TRUE(host.alerts[0].alert->hidden);
    EXPECT_EQ(api->retryCount, 0);
    ASSERT_TRUE(RunUntilQuiet());

    EXPECT_EQ(CodeTexts(), SampleCodeTexts());
    EXPECT_FALSE(api->popupDisplayed);
    EXPECT_FALSE(host.loadingPanel);
    EXPECT_EQ(host.alerts.size(), 1u);
    EXPECT_NE(saved.session_id, -1);
}

TEST_F(KeyfinchAPIServerTest, AdministratorChangesShowInTheFetchedList) {
    StartServer();
    // The account is replaced after StartServer because that call sets the reader account. The
    // three changes below are made as administrator.
    api->apiUsername = "admin";
    api->apiPassword = "admin-password";
    const std::string code = "ABCDE-FGHJK-LMNPQ-RSTVW-XYZ23";

    ASSERT_TRUE(RunToEnd(api->PostShiftCode(
        R"({"code":")" + code +
        R"(","reward":"1 Golden Key","platform":"Universal","game":"Borderlands 3","discovery":"now","expiry":"never"})")));
    // The test never asks for a fetch. The list it checks is the one the client brings up to date
    // by itself after each change, which is why every request is followed by a run until quiet.
    ASSERT_TRUE(RunUntilQuiet());
    ASSERT_EQ(host.shiftCodes.size(), SampleCodeTexts().size() + 1);
    // The entry is held on its own because its server-given id is needed for the patch and the
    // delete, after the list has been filled again. The changed reward is read from the new list,
    // not from this entry.
    const auto added = host.shiftCodes.back();
    EXPECT_EQ(added->Code(), code);
    EXPECT_TRUE(added->NeverExpires());

    ASSERT_TRUE(RunToEnd(api->PatchShiftCode(R"({"reward":"2 Golden Keys"})", *added->ID())));
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(host.shiftCodes.back()->Reward(), "2 Golden Keys");

    ASSERT_TRUE(RunToEnd(api->DeleteShiftCode(*added->ID())));
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(CodeTexts(), SampleCodeTexts());
    EXPECT_EQ(api->retryCount, 0);
    EXPECT_TRUE(host.alerts.empty());
}

}  // namespace
}  // namespace kftest
