// The app's files as the save keeper handles them on the real screen: the stored list is a
// convenience, so a copy that cannot be written is only logged while the list stays on screen; the
// save file is the user's state, so a save that fails says so. Both beside each other in the data
// folder, each read back by the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/screen/AppFixture.h"
#include "app/screen/AppTexts.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

constexpr const char* kTwoCodes =
    R"({"shiftCodes":[{"id":1,"code":"AAAAA-BBBBB-CCCCC-DDDDD-EEEEE","reward":"1 Golden Key",)"
    R"("platform":"Universal","game":"Borderlands 3","discovery":"01/06/2022 10:00:00",)"
    R"("expiry":null},{"id":2,"code":"FFFFF-GGGGG-HHHHH-JJJJJ-KKKKK","reward":"3 Golden Keys",)"
    R"("platform":"Universal","game":"Borderlands 3","discovery":"31/05/2022 10:00:00",)"
    R"("expiry":null}]})";

class SaveKeeperTest : public AppFixture {
protected:
    std::filesystem::path CachePath() const { return DataDir() / "codeListCache.json"; }
    bool ListShown() {
        return Controller().List().ShiftCodes().size() == 2 &&
               !Controller().Screen().loadingPanel->ActiveSelf();
    }
};

TEST_F(SaveKeeperTest, AStoredListThatCannotBeWrittenIsLoggedAndTheListStays) {
    std::filesystem::create_directories(CachePath() / "in-the-way");  // a folder where the file goes
    WriteConsentedSave();
    ServeCodes(kTwoCodes);
    Launch();
    ASSERT_TRUE(FramesUntil([&] { return ListShown(); }));
    Settle();
    const std::vector<std::string> titles = DialogTitles();
    EXPECT_EQ(std::find(titles.begin(), titles.end(), texts::kUnableToSaveTitle), titles.end())
        << "a stored copy is no reason for a dialog";
    const auto& lines = app->GetLog().Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("codeListCache.json") != std::string::npos;
    })) << "the failed write is logged";
    EXPECT_EQ(Controller().Screen().listStatusText->Text(), "Updated just now");
    EXPECT_TRUE(SavedOnDisk().consent) << "the save file is written all the same";
}

TEST_F(SaveKeeperTest, TheNextStartShowsTheStoredListBeforeAskingWithItsTag) {
    WriteConsentedSave();
    server.emplace();
    server->SetHandler([this](const RecordedRequest& request) {
        if (request.method == "GET" && request.target == "/codes") {
            if (request.Header("If-None-Match") == "\"v7\"") {
                ScriptedReply unchanged;
                unchanged.status = 304;
                return unchanged;
            }
            ScriptedReply reply = ScriptedReply::Json(
                200,
                std::string(R"({"statusCode":200,"success":true,"messages":[],"data":)") + kTwoCodes + "}");
            reply.headers.emplace_back("ETag", "\"v7\"");
            return reply;
        }
        return StandInReply(request, kTwoCodes);
    });
    UseService(server->BaseUrl());
    Launch();
    ASSERT_TRUE(FramesUntil([&] { return ListShown(); }));
    EXPECT_FALSE(Controller().List().Freshness().fromCache);
    Close();

    Launch(1);
    EXPECT_EQ(Controller().List().ShiftCodes().size(), 2u) << "shown at once from the stored copy";
    EXPECT_TRUE(Controller().List().Freshness().fromCache);
    ASSERT_TRUE(FramesUntil([&] { return !Controller().List().Freshness().fromCache; }));
    const auto& requests = server->Requests();
    const auto last = std::find_if(requests.rbegin(), requests.rend(),
                                   [](const RecordedRequest& r) { return r.target == "/codes"; });
    ASSERT_NE(last, requests.rend());
    EXPECT_EQ(last->Header("If-None-Match"), "\"v7\"");
    EXPECT_EQ(Controller().List().ShiftCodes().size(), 2u) << "a 304 keeps the list on screen";
    EXPECT_EQ(Controller().List().ShownListEtag(), "\"v7\"");
}

}  // namespace
}  // namespace kftest
