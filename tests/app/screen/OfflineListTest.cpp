// The stored code list and the pull gesture on the real screen: a good fetch from the real
// keyfinch-server is kept in a file beside the save file with its ETag, the next start shows it at
// once and asks the server only whether it changed; with the server gone, the connection dialog
// lets the user go on with the list, whose band then offers RETRY; dragging the list down past its
// top by the set distance fetches it again.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "app/model/ConnectionAlert.h"
#include "app/model/SavedCodeList.h"
#include "app/screen/AppFixture.h"
#include "engine/backend/Backend.h"
#include "engine/ui/Label.h"
#include "support/ServerProcess.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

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
        now = common::NowUtc();  // the server issues tokens by its own clock
    }
    std::string StatusLine() { return Controller().Screen().listStatusText->Text(); }

    kftest::ServerProcess service;
};

TEST_F(OfflineListTest, AStartWithoutTheServerShowsTheStoredListAndTheConnectionDialog) {
    WriteConsentedSave();
    Launch();
    ASSERT_TRUE(FramesUntil([&] {
        return !Controller().List().ShiftCodes().empty() && !Controller().Screen().loadingPanel->ActiveSelf();
    })) << service.Log();
    const std::vector<std::string> fetched = Codes(Controller().List().ShiftCodes());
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
    EXPECT_EQ(Codes(Controller().List().ShiftCodes()), fetched);
    EXPECT_TRUE(Controller().List().Freshness().fromCache);
    EXPECT_EQ(StatusLine().rfind("Cached list from ", 0), 0u) << StatusLine();

    ASSERT_TRUE(FramesUntil([&] { return HasDialog(DialogTitles(), kConnectionAlertTitle); }, 20000));
    Frames(1);
    EXPECT_EQ(Codes(Controller().List().ShiftCodes()), fetched);
    EXPECT_EQ(StatusLine().rfind("Offline: list from ", 0), 0u) << StatusLine();
    // A stored list tells of nothing new by itself.
    EXPECT_FALSE(HasDialog(DialogTitles(), "New Code Alert!"));
    EXPECT_TRUE(Controller().Screen().loadingPanel->ActiveSelf());

    // The dialog names the code service, and lets the user go on with the list.
    DisplayAlert& dialog = *Dialogs().back();
    EXPECT_EQ(dialog.bodyTMP->Text().find("internet"), std::string::npos) << dialog.bodyTMP->Text();
    EXPECT_NE(dialog.bodyTMP->Text().find("code service (127.0.0.1)"), std::string::npos)
        << dialog.bodyTMP->Text();
    Settle();  // the dialog's pop-in ends
    ASSERT_TRUE(Tap(std::string(kShowSavedListButton)));
    Settle();
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_FALSE(Controller().Screen().loadingPanel->ActiveSelf());
    EXPECT_EQ(StatusLine().rfind("Offline: list from ", 0), 0u) << StatusLine();

    // Every code can still be copied: the row opens its dialog, which copies it.
    ASSERT_TRUE(Tap(fetched.front()));
    Settle();
    ASSERT_TRUE(Tap("COPY & REDEEM"));
    EXPECT_EQ(clipboard.GetText().value(), fetched.front());
    ASSERT_TRUE(Step("back"));
    Settle();

    // The band's RETRY, with the server back, lists them fresh.
    ASSERT_TRUE(service.Restart().ok()) << service.Log();
    ASSERT_TRUE(Tap("RETRY"));
    ASSERT_TRUE(FramesUntil([&] { return StatusLine() == "Updated just now"; })) << StatusLine();
    EXPECT_FALSE(Controller().List().Freshness().fromCache);
    EXPECT_EQ(Codes(Controller().List().ShiftCodes()), fetched);
    EXPECT_EQ(FindButton("RETRY"), nullptr);
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(OfflineListTest, AStoredListTheServerStillHoldsIsKeptOnItsNotModified) {
    WriteConsentedSave();
    Launch();
    ASSERT_TRUE(FramesUntil([&] { return !Controller().List().ShiftCodes().empty(); })) << service.Log();
    const std::vector<std::string> fetched = Codes(Controller().List().ShiftCodes());
    const std::string stored = SavedCodeList(CachePath(DataDir())).Read().value().etag;
    ASSERT_FALSE(stored.empty()) << "the server's ETag was not kept";
    Close();

    now += std::chrono::minutes(5);
    Launch(1);
    ASSERT_TRUE(FramesUntil([&] { return !Controller().List().Freshness().fromCache; })) << service.Log();
    EXPECT_TRUE(Logged("GET request for shift codes completed, the list on screen is current"));
    EXPECT_EQ(Codes(Controller().List().ShiftCodes()), fetched);
    EXPECT_EQ(StatusLine(), "Updated just now");
    EXPECT_FALSE(Controller().Screen().loadingPanel->ActiveSelf());
    EXPECT_TRUE(Dialogs().empty());
    // The stored copy is now as old as the answer, and still carries its tag.
    const SavedCodeList::Entry entry = SavedCodeList(CachePath(DataDir())).Read().value();
    EXPECT_EQ(common::FormatDateText(entry.fetchedAt), common::FormatDateText(now));
    EXPECT_EQ(entry.etag, stored);
}

// What the connection dialog says when the first fetch of a fresh start fails: what failed, and
// no way past it, since there is no list to show.
class ConnectionDialogTextTest : public AppFixture {
public:
    // A stand-in service that opens sessions and answers the list with 503; its address.
    std::string ServeUnavailable() {
        ServeCodes();
        server->SetHandler([this](const RecordedRequest& request) {
            return request.method == "GET" ? ScriptedReply::Json(503, R"({"success":false})")
                                           : StandInReply(request, R"({"shiftCodes":[]})");
        });
        return server->BaseUrl();
    }
};

TEST_F(ConnectionDialogTextTest, NamesWhatFailedAndOffersNoListWhenThereIsNone) {
    struct Case {
        const char* what;
        std::function<std::string(ConnectionDialogTextTest&)> address;
        const char* says;
        bool mentionsInternet;
    };
    const std::vector<Case> cases{
        {"refused", [](ConnectionDialogTextTest&) { return "http://127.0.0.1:1"; },
         "can't reach the code service (127.0.0.1)", false},
        {"unresolvable", [](ConnectionDialogTextTest&) { return "https://no-such-host.invalid"; },
         "look up the code service's address (no-such-host.invalid)", true},
        {"error reply", [](ConnectionDialogTextTest& t) { return t.ServeUnavailable(); },
         "answered with an error (HTTP 503)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Close();
        server.reset();
        std::filesystem::remove_all(DataDir());
        std::filesystem::create_directories(DataDir());
        options.environment.settings.keyfinchAPI.maxRetrys = 1;
        options.environment.settings.keyfinchAPI.retryDelay = 0.1F;
        UseService(c.address(*this));
        WriteConsentedSave();
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return HasDialog(DialogTitles(), kConnectionAlertTitle); }, 20000));
        Frames(1);
        const DisplayAlert& dialog = *Dialogs().back();
        const std::string body = dialog.bodyTMP->Text();
        EXPECT_NE(body.find(c.says), std::string::npos) << body;
        EXPECT_EQ(body.find("internet") != std::string::npos, c.mentionsInternet) << body;
        EXPECT_EQ(dialog.okButtonTMP->Text(), "RETRY");
        EXPECT_EQ(FindButton(std::string(kShowSavedListButton)), nullptr);
        EXPECT_TRUE(Controller().Screen().loadingPanel->ActiveSelf());
    }
}

class PullToRefreshTest : public AppFixture {
protected:
    bool Fetched(std::size_t requests) {
        return FramesUntil([&] { return RequestsTo("GET", "/codes") >= requests; }) &&
               FramesUntil([&] { return !Controller().Screen().loadingPanel->ActiveSelf(); });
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
    ASSERT_EQ(Controller().List().ShiftCodes().size(), 8u);
    // The freshness line has its own band above the list's top.
    const engine::PixelRect line =
        engine::PlacementOf(Controller().Screen().listStatusText->GetGameObject()).rect;
    const engine::PixelRect list = engine::PlacementOf(*Controller().Screen().shiftCodesScrollContent).rect;
    EXPECT_GT(line.h, 0);
    EXPECT_LE(line.y + line.h, list.y);
    // On this 540 x 960 screen a pixel is two canvas units; the stretch shown grows more slowly.
    ASSERT_EQ(options.environment.settings.appManager.pullToRefreshDistance, 160.0f);

    struct Pull {
        float pixels;
        std::size_t requestsAfter;
    };
    for (const Pull& pull : {Pull{50, 1}, Pull{300, 2}, Pull{40, 2}, Pull{320, 3}, Pull{-300, 3}}) {
        SCOPED_TRACE(pull.pixels);
        ASSERT_TRUE(Step(fmt::format("drag 0 {}", pull.pixels)));
        if (pull.requestsAfter > RequestsTo("GET", "/codes")) {
            EXPECT_TRUE(Controller().Screen().loadingPanel->ActiveSelf());
        }
        ASSERT_TRUE(Fetched(pull.requestsAfter));
        Wait(1);  // the bounce settles
        EXPECT_EQ(RequestsTo("GET", "/codes"), pull.requestsAfter);
        EXPECT_TRUE(Dialogs().empty());
    }
}

TEST_F(PullToRefreshTest, TheGapAPullOpensSaysWhatAReleaseWillDoAndThenThatItRuns) {
    WriteConsentedSave();
    ServeCodes(R"({"shiftCodes":[]})");
    Launch();
    ASSERT_TRUE(Fetched(1));
    // The next list request never answers, so the fetch a release starts keeps running.
    server->SetHandler([this](const RecordedRequest& request) {
        return request.method == "GET" ? ScriptedReply::Hang()
                                       : StandInReply(request, R"({"shiftCodes":[]})");
    });
    engine::Label* hint = app->GetScene().Find("Canvas/CodeArea/PullHint")->GetComponent<engine::Label>();
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->GetGameObject().ActiveSelf());

    const auto pointer = [this](engine::BackendEventKind kind, float y) {
        engine::BackendEvent event;
        event.kind = kind;
        event.position = {270, y};
        backend->Queue(event);
        Frames(2);  // the list moves, then the line follows it
    };
    struct Stage {
        float y;
        const char* text;
    };
    pointer(engine::BackendEventKind::PointerDown, 400);
    pointer(engine::BackendEventKind::PointerMove, 440);  // the drag begins here
    for (const Stage& stage : {Stage{470, "Pull to refresh"}, Stage{700, "Release to refresh"},
                               Stage{480, "Pull to refresh"}, Stage{720, "Release to refresh"}}) {
        SCOPED_TRACE(stage.y);
        pointer(engine::BackendEventKind::PointerMove, stage.y);
        EXPECT_TRUE(hint->GetGameObject().ActiveInHierarchy());
        EXPECT_EQ(hint->Text(), stage.text);
        EXPECT_NE(Dump().find(stage.text), std::string::npos);
    }
    pointer(engine::BackendEventKind::PointerUp, 720);
    ASSERT_TRUE(FramesUntil([&] { return Controller().Screen().loadingPanel->ActiveSelf(); }));
    EXPECT_EQ(hint->Text(), "Refreshing...");
    Wait(2);  // the list springs back; the gap and its line are gone
    EXPECT_FALSE(hint->GetGameObject().ActiveSelf());
}

}  // namespace
}  // namespace kftest
