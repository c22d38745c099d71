#pragma once
// Every screen and dialog of the app, reached the way a user reaches it on the real screen, for
// the tests that hold all of them to the phone's sizes. Each stop starts a fresh app (fresh data
// folder, the packaged settings) and leaves it settled on that screen.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/CodeScreenFixture.h"
#include "app/model/ConnectionAlert.h"
#include "platform/ads/TestModeAds.h"

namespace kf::test {

class ScreenTourFixture : public CodeScreenFixture {
protected:
    struct Stop {
        const char* name;
        std::function<void(ScreenTourFixture&)> reach;
    };

    ScreenTourFixture() : packagedOptions_(options) {}

    // A fresh app for the next stop: no save file, no service, the packaged settings.
    void StartOver() {
        Close();
        server.reset();
        std::filesystem::remove_all(DataDir());
        std::filesystem::create_directories(DataDir());
        options = packagedOptions_;
    }

    // Every stop, in the order a user might meet them.
    static std::vector<Stop> Stops() {
        return {
            {"terms", [](ScreenTourFixture& t) { t.FirstStart(); }},
            {"welcome",
             [](ScreenTourFixture& t) {
                 t.FirstStart();
                 ASSERT_TRUE(t.Tap("Accept"));
                 t.Settle();
             }},
            {"list-empty",
             [](ScreenTourFixture& t) {
                 t.ServeCodes();
                 t.WriteReturningUserSave();
                 t.Launch();
                 ASSERT_TRUE(t.FramesUntil([&] { return !t.Controller().loadingPanel->ActiveSelf(); }));
                 t.Settle();
             }},
            {"list", [](ScreenTourFixture& t) { t.LaunchWithCodes({kCodeB}); }},
            {"list-long-end",
             [](ScreenTourFixture& t) {
                 t.ServeCodes(ManyCodes(8));
                 t.WriteReturningUserSave();
                 t.Launch();
                 ASSERT_TRUE(t.FramesUntil([&] { return t.Controller().shiftCodes.size() == 8; }));
                 t.Wait(2);  // the banner shows
                 ASSERT_TRUE(t.Step("drag 0 -3000"));
                 t.Settle();
             }},
            {"loading", [](ScreenTourFixture& t) { t.LaunchHanging(); }},
            {"list-cached", [](ScreenTourFixture& t) { t.RelaunchFrom(Relaunch::Hanging); }},
            {"list-offline", [](ScreenTourFixture& t) { t.RelaunchFrom(Relaunch::Failing); }},
            {"connection-error",
             [](ScreenTourFixture& t) {
                 t.ServeFailing();
                 t.WriteReturningUserSave();
                 t.Launch();
                 t.UntilDialog(std::string(kConnectionAlertTitle));
             }},
            {"new-code-alert",
             [](ScreenTourFixture& t) {
                 t.ServeCodes(CodesData());
                 t.WriteReturningUserSave();
                 SavedData data = t.SavedOnDisk();  // an older code was the newest seen
                 data.mostRecentCodeDate = "01/04/2022 10:00:00";
                 data.mostRecentCodeCode = "OLDER-AAAAA-BBBBB-CCCCC-DDDDD";
                 t.WriteSaveFile(data.ToJson());
                 t.Launch();
                 t.UntilDialog("New Code Alert!");
             }},
            {"code-dialog",
             [](ScreenTourFixture& t) {
                 t.LaunchWithCodes();
                 ASSERT_TRUE(t.Tap(kCodeA));
                 t.Settle();
             }},
            {"menu",
             [](ScreenTourFixture& t) {
                 t.LaunchWithCodes();
                 t.OpenMenu();
             }},
            {"rating",
             [](ScreenTourFixture& t) {
                 t.LaunchWithCodes();
                 t.OpenMenu();
                 ASSERT_TRUE(t.Tap("RATE THE APP"));
                 t.Settle();
             }},
            {"alert-credit-offer",
             [](ScreenTourFixture& t) {
                 t.LaunchWithCodes();
                 t.Wait(1.5);  // the rewarded placement loads
                 t.OpenMenu();
                 ASSERT_TRUE(t.Tap("GET A FREE ALERT"));
                 t.Settle();
             }},
            {"advert",
             [](ScreenTourFixture& t) {
                 t.options.environment.settings.adsManager.timesLaunchedBeforeAd = 1;
                 t.options.environment.settings.adsManager.secondsToTriggerLaunchAd = 0.5F;
                 t.ServeCodes(CodesData());
                 t.WriteReturningUserSave();
                 SavedData data = t.SavedOnDisk();  // this launch is the one the advert follows
                 data.launchAdCount = 0;
                 t.WriteSaveFile(data.ToJson());
                 t.Launch();
                 ASSERT_TRUE(t.FramesUntil([&] { return t.app->Ads().Advert().has_value(); }, 600));
                 t.Settle();
             }},
            {"user-guide", [](ScreenTourFixture& t) { t.ShowInAppGuide(); }},
            {"debug-panel",
             [](ScreenTourFixture& t) {
                 t.ShowInAppGuide();
                 ASSERT_TRUE(t.Step("drag 0 -2000"));
                 t.Settle();
             }},
            {"admin-list", [](ScreenTourFixture& t) { t.LaunchAsAdmin(); }},
            {"admin-menu",
             [](ScreenTourFixture& t) {
                 t.LaunchAsAdmin();
                 t.OpenMenu();
             }},
            {"editor-add",
             [](ScreenTourFixture& t) {
                 t.LaunchAsAdmin();
                 ASSERT_TRUE(t.Tap("ADD NEW CODE"));
                 t.Settle();
             }},
            {"editor-edit",
             [](ScreenTourFixture& t) {
                 t.LaunchAsAdmin();
                 ASSERT_TRUE(t.Tap(kCodeA));
                 t.Settle();
             }},
            {"push-sender",
             [](ScreenTourFixture& t) {
                 t.LaunchAsAdmin();
                 ASSERT_TRUE(t.Tap("SEND PUSH NOTIFICATION"));
                 t.Settle();
             }},
            {"push-topics",
             [](ScreenTourFixture& t) {
                 t.LaunchAsAdmin();
                 ASSERT_TRUE(t.Tap("SEND PUSH NOTIFICATION"));
                 t.Settle();
                 ASSERT_TRUE(t.Tap("Choose a topic"));
                 t.Settle();
             }},
            {"push-confirm",
             [](ScreenTourFixture& t) {
                 t.LaunchAsAdmin();
                 ASSERT_TRUE(t.Tap("SEND PUSH NOTIFICATION"));
                 t.Settle();
                 ASSERT_TRUE(t.Tap("Choose a topic"));
                 t.Settle();
                 ASSERT_TRUE(t.Tap(t.options.environment.settings.codeDialogBox.topicCaptions.back()));
                 t.Settle();
                 ASSERT_TRUE(t.Tap("SEND"));
                 t.Settle();
             }},
        };
    }

private:
    enum class Relaunch { Hanging, Failing };

    // The code list data of `count` live codes, the longest reward and platform the service takes.
    static std::string ManyCodes(int count) {
        std::string codes;
        for (int id = 1; id <= count; ++id) {
            codes += fmt::format(
                R"({}{{"id":{},"code":"CODE{}-AAAAA-BBBBB-CCCCC-DDDDD","reward":"{}","platform":"{}",)"
                R"("game":"Borderlands 3","discovery":"0{}/05/2022 10:00:00","expiry":null}})",
                id == 1 ? "" : ",", id, id, std::string(40, 'W'), std::string(20, 'W'), id);
        }
        return R"({"shiftCodes":[)" + codes + "]}";
    }

    void FirstStart() {
        Launch();
        Settle();
    }

    // A service that opens sessions but never answers the code list.
    void LaunchHanging() {
        ServeCodes(CodesData());
        AnswerListWith(ScriptedReply::Hang());
        WriteReturningUserSave();
        Launch();
        Wait(1);
    }

    // A returning user's good fetch, then a start where the service hangs or fails.
    void RelaunchFrom(Relaunch how) {
        LaunchWithCodes();
        Close();
        now += std::chrono::minutes(5);
        if (how == Relaunch::Hanging) {
            AnswerListWith(ScriptedReply::Hang());
            Launch();
            Wait(1);
        } else {
            ServeFailing();
            Launch();
            UntilDialog(std::string(kConnectionAlertTitle));
        }
    }

    // Every code list request fails; one attempt is all the app makes.
    void ServeFailing() {
        if (!server) {
            ServeCodes();
        }
        AnswerListWith(
            ScriptedReply::Json(500, R"({"statusCode":500,"success":false,"messages":["down"],"data":{}})"));
        options.environment.settings.keyfinchAPI.maxRetrys = 1;
        options.environment.settings.keyfinchAPI.retryDelay = 0.1F;
    }

    // The in-app guide, with the saved counters under it in a debug build; the menu's USER GUIDE
    // opens the guide's web page instead, so the guide is put on screen as the controller would.
    void ShowInAppGuide() {
        LaunchWithCodes();
        Controller().userGuideScrollView->SetActive(true);
        Settle();
    }

    void LaunchAsAdmin() {
        options.environment.config.pushServerKey = "tour-server-key";
        options.environment.settings.appManager.adminMode = true;
        LaunchWithCodes();
    }

    void UntilDialog(const std::string& title) {
        ASSERT_TRUE(FramesUntil([&] {
            for (const std::string& shown : DialogTitles()) {
                if (shown == title) {
                    return true;
                }
            }
            return false;
        }));
        Settle();
    }

    // The stand-in service keeps its sessions but answers every code list request with `reply`.
    void AnswerListWith(ScriptedReply reply) {
        server->SetHandler([this, reply](const RecordedRequest& request) {
            return request.method == "GET" ? reply : StandInReply(request, CodesData());
        });
    }

    KeyfinchAppOptions packagedOptions_;
};

}  // namespace kf::test
