// Code writes whose transaction cannot commit, against the real keyfinch-server on SQLite: the
// server runs under a file-size limit, so once the write-ahead log reaches it, a batch's COMMIT
// fails (the writes themselves only touched pages in memory). Every write of such a batch must be
// answered with an error and none of them may be listed, then or after a restart; every write
// answered 201 must be. Alike for writes sent together (shared transactions on the writer's
// thread) and for a lone writer (each write committed by the thread that received it).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

// Room for the database file and a write-ahead log of a few dozen pages.
constexpr std::uintmax_t kFileSizeLimit = 256 * 1024;
constexpr int kMostWaves = 200;

std::string Token(kftest::HttpTestClient& client, const std::string& name, const std::string& password) {
    auto login = client.Send("POST", "/sessions",
                             R"({"username":")" + name + R"(","password":")" + password + R"("})");
    if (!login.ok() || login.value().status != 201) {
        return {};
    }
    return login.value().Json()["data"]["access_token"];
}

std::set<std::string> Listed(kftest::HttpTestClient& client, const std::string& token) {
    std::set<std::string> listed;
    auto list = client.SendAuthorized("GET", "/codes", token);
    EXPECT_TRUE(list.ok() && list.value().status == 200);
    if (list.ok() && list.value().status == 200) {
        const auto json = list.value().Json();
        for (const auto& code : json["data"]["shiftCodes"]) {
            listed.insert(code["code"].get<std::string>());
        }
    }
    return listed;
}

std::string CodeText(int wave, int writer) {
    char text[48];
    std::snprintf(text, sizeof text, "F%03d%01X-AAAAA-BBBBB-CCCCC-DDDDD", wave % 1000, writer);
    return text;
}

// The writers sending one write each per wave, together.
class FailedCommitTest : public ::testing::TestWithParam<int> {};

TEST_P(FailedCommitTest, EveryWriteOfABatchWhoseCommitFailsGetsAnErrorAndNoneIsListed) {
    const int writerCount = GetParam();
    kftest::ServerOptions options;
    options.launcher = {"/usr/bin/prlimit", "--fsize=" + std::to_string(kFileSizeLimit), "--"};
    options.extraServeArgs = {"--access-log", "off"};
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    const std::filesystem::path file = server.Database().substr(std::string("sqlite:").size());
    ASSERT_LT(std::filesystem::file_size(file), kFileSizeLimit / 2) << "no room left for the log to grow";

    kftest::HttpTestClient client("127.0.0.1", server.Port());
    const std::string admin = Token(client, "admin", "admin-password");
    ASSERT_FALSE(admin.empty()) << server.Log();
    const std::string reader = Token(client, "reader", "reader-password");
    ASSERT_FALSE(reader.empty()) << server.Log();

    std::set<std::string> created;
    std::set<std::string> refused;
    // Until the write-ahead log has no room for another batch, and a few waves after that, whatever
    // the server answers.
    const std::filesystem::path log = file.string() + "-wal";
    const auto logFull = [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(log, ec);
        return !ec && size + 2 * (4096 + 24) > kFileSizeLimit;
    };
    int wavesAfterFull = 0;
    for (int wave = 0; wave < kMostWaves && wavesAfterFull < 3; ++wave) {
        wavesAfterFull += logFull() ? 1 : 0;
        // Writes sent together are gathered into shared transactions; a lone one finds the writer
        // idle and is committed at once.
        std::vector<int> statuses(writerCount, 0);
        std::vector<std::thread> writers;
        for (int w = 0; w < writerCount; ++w) {
            writers.emplace_back([&, w] {
                kftest::HttpTestClient own("127.0.0.1", server.Port());
                const nlohmann::json body{{"code", CodeText(wave, w)},
                                          {"reward", "3 Golden Keys"},
                                          {"platform", "Universal"},
                                          {"game", "Borderlands 3"},
                                          {"discovery", "05/03/2021 17:00:00"},
                                          {"expiry", "never"}};
                auto reply = own.SendAuthorized("POST", "/codes", admin, body.dump());
                statuses[w] = reply.ok() ? reply.value().status : -1;
            });
        }
        for (auto& thread : writers) {
            thread.join();
        }
        for (int w = 0; w < writerCount; ++w) {
            ASSERT_TRUE(statuses[w] == 201 || statuses[w] >= 500)
                << CodeText(wave, w) << " was answered " << statuses[w] << "\n"
                << server.Log();
            (statuses[w] == 201 ? created : refused).insert(CodeText(wave, w));
        }
    }
    ASSERT_TRUE(logFull()) << "the write-ahead log never reached the limit";
    ASSERT_TRUE(server.Running()) << server.Log();
    // EFBIG from the log's write at COMMIT.
    EXPECT_NE(server.Log().find("request failed: disk I/O error"), std::string::npos) << server.Log();

    const auto check = [&](const std::set<std::string>& listed, const char* when) {
        for (const auto& code : created) {
            EXPECT_TRUE(listed.count(code)) << code << " was created but is not listed " << when;
        }
        for (const auto& code : refused) {
            EXPECT_FALSE(listed.count(code)) << code << " was refused but is listed " << when;
        }
    };
    check(Listed(client, reader), "by the server that answered");
    // What is on disk, read by a server without the limit.
    ASSERT_TRUE(server.Stop().ok()) << server.Log();
    kftest::ServerOptions unlimited;
    unlimited.accounts.clear();
    unlimited.codesFile.clear();
    unlimited.database = server.Database();
    kftest::ServerProcess again(unlimited);
    ASSERT_TRUE(again.Start().ok()) << again.Log();
    kftest::HttpTestClient second("127.0.0.1", again.Port());
    const std::string afterRestart = Token(second, "reader", "reader-password");
    ASSERT_FALSE(afterRestart.empty()) << again.Log();
    check(Listed(second, afterRestart), "after a restart");
    EXPECT_FALSE(refused.empty());
    RecordProperty("created", static_cast<int>(created.size()));
    RecordProperty("refused", static_cast<int>(refused.size()));
}

INSTANTIATE_TEST_SUITE_P(Writers, FailedCommitTest, ::testing::Values(16, 1),
                         [](const auto& writers) { return writers.param == 1 ? "Alone" : "Together"; });

}  // namespace
