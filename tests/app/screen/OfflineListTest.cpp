// The stored code list and the pull gesture on the real screen: a good fetch from the real
// keyfinch-server is kept in a file beside the save file, the next start shows it at once and,
// with the server gone, keeps it on screen under the connection dialog; dragging the list down
// past its top by the set distance fetches it again.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/model/ConnectionAlert.h"
#include "app/screen/AppFixture.h"
#include "support/ServerProcess.h"

namespace kf::test {
namespace {

std::filesystem::path CachePath(const std::filesystem::path& dataDir) {
    return dataDir / "codeListCache.json";
}

std::vector<std::string> Codes(const ShiftCodeList& list) {
    std::vector<std::string> codes;
    for (const auto& code : list) {
        codes.push_back(code->Code());
    }
    return codes;
}

bool HasDialog(const std::vector<std::string>& titles, std::string_view title) {
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

class OfflineListTest : public AppFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start().ok()) << service.Log();
        UseService(service.BaseUrl());
        now = NowUtc();  // the server issues tokens by its own clock
    }
    std::string StatusLine() { return Controller().listStatusText->Text(); }

    kftest::ServerProcess service;
};

TEST_F(OfflineListTest, AStartWithoutTheServerShowsTheStoredListAndTheConnectionDialog) {
    WriteConsentedSave();
    Launch();
    ASSERT_TRUE(FramesUntil([&] {
        return !Controller().shiftCodes.empty() && !Controller().loadingPanel->ActiveSelf();
    })) << service.Log();
    const std::vector<std::string> fetched = Codes(Controller().shiftCodes);
    EXPECT_EQ(StatusLine(), "Updated just now");

    struct stat info {};
    ASSERT_EQ(::stat(CachePath(DataDir()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The save file keeps its own members only (it records the newest code, not the list).
    ASSERT_GT(fetched.size(), 1u);
    EXPECT_EQ(ReadSaveFile().find(fetched.back()), std::string::npos);
    Close();

    ASSERT_TRUE(service.Stop().ok());
    now += std::chrono::minutes(5);
    Launch(1);
    // Shown at once, before any attempt could end, in the order the fetched list had.
    EXPECT_EQ(Codes(Controller().shiftCodes), fetched);
    EXPECT_TRUE(Controller().Freshness().fromCache);
    EXPECT_EQ(StatusLine().rfind("Cached list from ", 0), 0u) << StatusLine();

    ASSERT_TRUE(FramesUntil([&] { return HasDialog(DialogTitles(), kConnectionAlertTitle); }, 20000));
    Frames(1);
    EXPECT_EQ(Codes(Controller().shiftCodes), fetched);
    EXPECT_EQ(StatusLine().rfind("Offline: list from ", 0), 0u) << StatusLine();
    // A stored list tells of nothing new by itself.
    EXPECT_FALSE(HasDialog(DialogTitles(), "New Code Alert!"));
    EXPECT_TRUE(Controller().loadingPanel->ActiveSelf());
}

class PullToRefreshTest : public AppFixture {
protected:
    bool Fetched(std::size_t requests) {
        return FramesUntil([&] { return RequestsTo("GET", "/codes") >= requests; }) &&
               FramesUntil([&] { return !Controller().loadingPanel->ActiveSelf(); });
    }
};

TEST_F(PullToRefreshTest, APullPastTheSetDistanceFetchesAgainAndAShortOneDoesNot) {
    std::string codes;
    for (int id = 1; id <= 8; ++id) {
        codes +=
            fmt::format(R"({}{{"id":{},"code":"CODE{}-AAAAA-BBBBB-CCCCC-DDDDD","reward":"Reward",)"
                        R"("platform":"Universal","game":"Borderlands 3","discovery":"0{}/05/2022 10:00:00",)"
                        R"("expiry":null}})",
                        id == 1 ? "" : ",", id, id, id);
    }
    WriteConsentedSave();
    ServeCodes(R"({"shiftCodes":[)" + codes + "]}");
    Launch();
    ASSERT_TRUE(Fetched(1));
    ASSERT_EQ(Controller().shiftCodes.size(), 8u);
    // The freshness line has its own band above the list's top.
    const engine::PixelRect line = engine::PlacementOf(Controller().listStatusText->GetGameObject()).rect;
    const engine::PixelRect list = engine::PlacementOf(*Controller().shiftCodesScrollContent).rect;
    EXPECT_GT(line.h, 0);
    EXPECT_LE(line.y + line.h, list.y);
    // On this 540 x 960 screen a pixel is two canvas units; the stretch shown grows more slowly.
    ASSERT_EQ(Controller().settings.pullToRefreshDistance, 160.0f);

    struct Pull {
        float pixels;
        std::size_t requestsAfter;
    };
    for (const Pull& pull : {Pull{50, 1}, Pull{300, 2}, Pull{40, 2}, Pull{320, 3}, Pull{-300, 3}}) {
        SCOPED_TRACE(pull.pixels);
        ASSERT_TRUE(Step(fmt::format("drag 0 {}", pull.pixels)));
        if (pull.requestsAfter > RequestsTo("GET", "/codes")) {
            EXPECT_TRUE(Controller().loadingPanel->ActiveSelf());
        }
        ASSERT_TRUE(Fetched(pull.requestsAfter));
        Wait(1);  // the bounce settles
        EXPECT_EQ(RequestsTo("GET", "/codes"), pull.requestsAfter);
        EXPECT_TRUE(Dialogs().empty());
    }
}

}  // namespace
}  // namespace kf::test
