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
#include "app/screen/CodeListController.h"
#include "platform/ads/TestModeAds.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

class ScreenTourFixture : public CodeScreenFixture {
protected:
    // A stop: how the app starts, then the user's steps (driver steps, each let settle).
    struct Stop {
        const char* name;
        std::function<void(ScreenTourFixture&)> start;
        std::vector<std::string> steps;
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
        using T = ScreenTourFixture;
        const auto returning = [](T& t) { t.LaunchWithCodes(); };
        const auto admin = [](T& t) { t.LaunchAsAdmin(); };
        return {
            {"terms", &T::FirstStart, {}},
            {"welcome", &T::FirstStart, {"tap Accept"}},
            {"list-empty", &T::LaunchEmpty, {}},
            {"list", [](T& t) { t.LaunchWithCodes({kCodeB}); }, {}},
            {"list-expired", &T::LaunchWithExpiredCode, {}},
            {"list-long-end", &T::LaunchLong, {"drag 0 -3000"}},
            {"loading", &T::LaunchHanging, {}},
            {"list-cached", [](T& t) { t.RelaunchFrom(Relaunch::Hanging); }, {}},
            {"list-offline", [](T& t) { t.RelaunchFrom(Relaunch::Failing); }, {}},
            {"list-offline-saved", [](T& t) { t.RelaunchFrom(Relaunch::Failing); }, {"tap SHOW SAVED LIST"}},
            {"alerts-unavailable", returning, {"tap ENABLE ALERTS"}},
            {"connection-error", &T::LaunchFailing, {}},
            {"new-code-alert", &T::LaunchWithNewerCode, {}},
            {"code-dialog", returning, {std::string("tap ") + kCodeA}},
            {"code-dialog-long", &T::LaunchLong, {"tap CODE8-AAAAA-BBBBB-CCCCC-DDDDD"}},
            {"menu", returning, {"tap MENU"}},
            {"rating", returning, {"tap MENU", "tap RATE THE APP"}},
            {"rating-chosen", returning, {"tap MENU", "tap RATE THE APP", "tap \u2606"}},
            // The rewarded placement loads first.
            {"alert-credit-offer", returning, {"wait 1.5", "tap MENU", "tap GET A FREE ALERT"}},
            {"advert", &T::LaunchBeforeAdvert, {}},
            {"user-guide", &T::ShowInAppGuide, {}},
            {"debug-panel", &T::ShowInAppGuide, {"drag 0 -2000"}},
            {"admin-list", admin, {}},
            {"admin-menu", admin, {"tap MENU"}},
            {"editor-add", admin, {"tap ADD NEW CODE"}},
            {"editor-edit", admin, {std::string("tap ") + kCodeA}},
            {"push-sender", admin, {"tap SEND PUSH NOTIFICATION"}},
            {"push-topics", admin, {"tap SEND PUSH NOTIFICATION", "tap Choose a topic"}},
            {"push-confirm",
             admin,
             {"tap SEND PUSH NOTIFICATION", "tap Choose a topic", "tap Borderlands 3", "tap SEND"}},
        };
    }

    // Reaches every stop in turn from a fresh app and runs `check` on it (inside the stop's trace);
    // stops at a step that fails.
    template <typename Check>
    void ForEveryStop(Check check) {
        for (const Stop& stop : Stops()) {
            SCOPED_TRACE(stop.name);
            StartOver();
            Reach(stop);
            if (HasFatalFailure()) {
                return;
            }
            check(stop);
        }
    }

    // Starts the app for `stop` and takes its steps.
    void Reach(const Stop& stop) {
        stop.start(*this);
        for (const std::string& step : stop.steps) {
            if (HasFatalFailure()) {
                return;
            }
            ASSERT_TRUE(Step(step));
            Settle();
        }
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

    void LaunchEmpty() {
        ServeCodes();
        WriteReturningUserSave();
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return !Controller().Screen().loadingPanel->ActiveSelf(); }));
        Settle();
    }

    // A live code, a used one and one that expired a month ago, all shown.
    void LaunchWithExpiredCode() {
        ServeCodes(
            std::string(R"({"shiftCodes":[)") +
            R"({"id":1,"code":"LIVE1-AAAAA-BBBBB-CCCCC-DDDDD","reward":"Live","platform":"Universal",)"
            R"("game":"Borderlands 3","discovery":"01/05/2022 10:00:00","expiry":"05/07/2022 18:00:00"},)"
            R"({"id":2,"code":"USED1-AAAAA-BBBBB-CCCCC-DDDDD","reward":"Used","platform":"Universal",)"
            R"("game":"Borderlands 2","discovery":"01/05/2022 10:00:00","expiry":null},)"
            R"({"id":3,"code":"GONE1-AAAAA-BBBBB-CCCCC-DDDDD","reward":"Gone","platform":"Universal",)"
            R"("game":"Borderlands 3","discovery":"01/04/2022 10:00:00","expiry":"01/05/2022 10:00:00"}]})");
        WriteReturningUserSave({"USED1-AAAAA-BBBBB-CCCCC-DDDDD"});
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return Controller().List().ShiftCodes().size() == 3; }));
        Settle();
    }

    void LaunchLong() {
        ServeCodes(ManyCodes(8));
        WriteReturningUserSave();
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return Controller().List().ShiftCodes().size() == 8; }));
        Wait(2);  // the banner shows
    }

    void LaunchFailing() {
        ServeFailing();
        WriteReturningUserSave();
        Launch();
        UntilDialog(std::string(kConnectionAlertTitle));
    }

    void LaunchWithNewerCode() {
        ServeCodes(CodesData());
        WriteReturningUserSave();
        SavedData data = SavedOnDisk();  // an older code was the newest seen
        data.mostRecentCodeDate = "01/04/2022 10:00:00";
        data.mostRecentCodeCode = "OLDER-AAAAA-BBBBB-CCCCC-DDDDD";
        WriteSaveFile(data.ToJson());
        Launch();
        UntilDialog("New Code Alert!");
    }

    // A launch that an interstitial follows half a second later.
    void LaunchBeforeAdvert() {
        options.environment.settings.adsManager.timesLaunchedBeforeAd = 1;
        options.environment.settings.adsManager.secondsToTriggerLaunchAd = 0.5F;
        ServeCodes(CodesData());
        WriteReturningUserSave();
        SavedData data = SavedOnDisk();
        data.launchAdCount = 0;
        WriteSaveFile(data.ToJson());
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return app->Ads().Advert().has_value(); }, 600));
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
        Controller().Screen().userGuideScrollView->SetActive(true);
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

}  // namespace kftest
