// Floods of anonymous feed requests against the real keyfinch-server with a large list: queries
// that differ only in parameters the feeds ignore, and distinct valid filters. Neither may make
// the server keep a document per query (its resident set stays bounded), and reads of the list
// going on beside them must all be served.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

constexpr int kCodes = 5000;
constexpr int kFlooders = 4;
constexpr int kRequestsEach = 250;

const char* const kGames[] = {"Borderlands 3", "Borderlands 2", "Borderlands: The Pre-Sequel"};
const char* const kPlatforms[] = {"Universal", "Xbox", "PlayStation", "PC"};

std::filesystem::path WriteCodes(const std::filesystem::path& folder) {
    nlohmann::json codes = nlohmann::json::array();
    for (int i = 0; i < kCodes; ++i) {
        char code[48];
        std::snprintf(code, sizeof code, "Q%04d-AAAAA-BBBBB-CCCCC-DDDDD", i);
        codes.push_back({{"code", code},
                         {"reward", "3 Golden Keys and a Legendary Weapon"},
                         {"platform", kPlatforms[i % 4]},
                         {"game", kGames[i % 3]},
                         {"discovery", "05/03/2021 17:00:00"},
                         {"expiry", i % 5 == 0 ? "06/03/2021 17:00:00" : "never"}});
    }
    const auto file = folder / "codes.json";
    std::ofstream(file) << codes.dump();
    return file;
}

// How a flood makes its queries: each one different from all others.
struct Flood {
    const char* what;
    std::string (*target)(int i);
};

const Flood kFloods[] = {
    {"ignored parameters", [](int i) { return "/feed.json?x=" + std::to_string(i); }},
    {"ignored parameters beside a filter",
     [](int i) { return "/feed.atom?utm_source=" + std::to_string(i) + "&game=Borderlands%203"; }},
    {"spellings of one filter",
     [](int i) {
         static const char* const kSpellings[] = {"live=1", "live=true", "live=1&live=1", "x=1&live=true"};
         return "/feed.json?" + std::string(kSpellings[i % 4]) + "&n" + std::to_string(i) + "=";
     }},
    {"filters no code matches",
     [](int i) { return "/feed.json?game=Borderlands%20" + std::to_string(i + 4); }},
    {"filters no code matches, live",
     [](int i) { return "/feed.atom?live=1&platform=Switch" + std::to_string(i); }},
};

TEST(FeedFloodTest, DistinctQueriesKeepMemoryBoundedAndReadsServed) {
    kftest::TempFolder folder("keyfinch-feed-flood");
    kftest::ServerOptions options;
    options.codesFile = WriteCodes(folder.Path());
    options.threads = 4;
    options.extraServeArgs = {"--access-log", "off"};
    // Freed memory is given back at once, so the resident set shows what is held.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.serveEnvironment = {
        {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=1"}};
    kftest::ServerProcess server(options);
    const auto started = server.Start();
    ASSERT_TRUE(started.ok()) << started.error() << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto login = client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
    ASSERT_TRUE(login.ok() && login.value().status == 201);
    const std::string token = login.value().Json()["data"]["access_token"];
    // The whole feeds once, so what they take is in the resident set before the floods.
    for (const char* feed :
         {"/feed.json", "/feed.atom", "/feed.json?live=1", "/feed.atom?game=Borderlands%203"}) {
        auto reply = client.Send("GET", feed);
        ASSERT_TRUE(reply.ok() && reply.value().status == 200) << feed;
    }
    const long before = kftest::ResidentKib(server.Pid(), "VmRSS");
    const std::size_t wholeFeed = client.Send("GET", "/feed.json").value().body.size();

    for (const auto& flood : kFloods) {
        std::atomic<bool> flooding = true;
        std::atomic<int> reads = 0;
        std::atomic<int> failedReads = 0;
        std::thread reader([&] {
            kftest::HttpTestClient own("127.0.0.1", server.Port());
            while (flooding || reads == 0) {
                auto list = own.SendAuthorized("GET", "/codes", token);
                ++(list.ok() && list.value().status == 200 ? reads : failedReads);
            }
        });
        std::vector<std::map<int, int>> statuses(kFlooders);
        std::vector<std::thread> flooders;
        for (int f = 0; f < kFlooders; ++f) {
            flooders.emplace_back([&, f] {
                kftest::HttpTestClient own("127.0.0.1", server.Port());
                for (int i = 0; i < kRequestsEach; ++i) {
                    // HEAD: the server does all a GET does but send the body.
                    auto reply = own.Send("HEAD", flood.target(f * kRequestsEach + i));
                    ++statuses[static_cast<std::size_t>(f)][reply.ok() ? reply.value().status : -1];
                }
            });
        }
        for (auto& flooder : flooders) {
            flooder.join();
        }
        flooding = false;
        reader.join();
        int answered = 0;
        for (const auto& counts : statuses) {
            answered += counts.count(200) ? counts.at(200) : 0;
        }
        EXPECT_EQ(answered, kFlooders * kRequestsEach) << flood.what;
        EXPECT_EQ(failedReads.load(), 0) << flood.what;
        EXPECT_GT(reads.load(), 0) << flood.what;
        const long now = kftest::ResidentKib(server.Pid(), "VmRSS");
        RecordProperty(std::string("rss_after_") + std::to_string(&flood - kFloods) + "_kib",
                       static_cast<int>(now));
        // Each flood is 1,000 queries; kept one document each, the whole feed alone is ~2.8 MB.
        EXPECT_LT(now - before, 96 * 1024)
            << flood.what << ": " << before << " KiB before, " << now << " KiB now";
    }
    RecordProperty("whole_feed_bytes", static_cast<int>(wholeFeed));
    RecordProperty("rss_before_kib", static_cast<int>(before));
}

}  // namespace
