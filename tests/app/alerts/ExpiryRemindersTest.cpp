// Reminders before a code expires, on the real screen with the manual clock: one desktop
// notification per code and reminder time it comes within, none for a code marked used, one
// already expired or one that never expires, still sent while the window is in the background,
// and none repeated after a restart.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/alerts/ExpiryReminders.h"
#include "app/screen/AppFixture.h"
#include "app/screen/CodeListController.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using namespace std::chrono_literals;

// The screen's clock starts at 01/06/2022 12:00:00.
const common::DateTime kStart = *common::ParseDateText("01/06/2022 12:00:00");

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CodeJson(int id, const std::string& code, const std::string& reward,
                     std::optional<common::TimeSpan> left) {
    return fmt::format(R"({{"id":{},"code":"{}","reward":"{}","platform":"Universal","game":"Borderlands 3",)"
                       R"("discovery":"01/05/2022 10:00:00","expiry":{}}})",
                       id, code, reward,
                       left ? "\"" + common::FormatDateText(kStart + *left) + "\"" : "null");
}

class ExpiryRemindersTest : public AppFixture {
protected:
    void SetUp() override {
        now = kStart;
        SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
        data.consent = true;
        data.firstLaunch = false;
        data.usedCodes = {"USED0-AAAAA-BBBBB-CCCCC-DDDDD"};
        WriteSaveFile(data.ToJson());
        // One code per case; the times are what is left at the start.
        ServeCodes(R"({"shiftCodes":[)" +
                   CodeJson(1, "DAY01-AAAAA-BBBBB-CCCCC-DDDDD", "3 Golden Keys", 24h + 1min) + "," +
                   CodeJson(2, "HOUR1-AAAAA-BBBBB-CCCCC-DDDDD", "5 Golden Keys", 59min) + "," +
                   CodeJson(3, "USED0-AAAAA-BBBBB-CCCCC-DDDDD", "1 Golden Key", 30min) + "," +
                   CodeJson(4, "GONE0-AAAAA-BBBBB-CCCCC-DDDDD", "Vault Hunter Head", -1min) + "," +
                   CodeJson(5, "NEVER-AAAAA-BBBBB-CCCCC-DDDDD", "Weapon Skin", std::nullopt) + "]}");
    }

    // The "notified:" lines of the headless dump, in order.
    std::vector<std::string> Notified() {
        std::vector<std::string> lines;
        std::istringstream dump(Dump());
        for (std::string line; std::getline(dump, line);) {
            if (line.rfind("notified: ", 0) == 0) {
                lines.push_back(line.substr(10));
            }
        }
        return lines;
    }

    void LaunchAndFetch() {
        Launch();
        ASSERT_TRUE(FramesUntil([this] { return Controller().List().ShiftCodes().size() == 5; }));
        Wait(1.1);  // one look of the reminders
    }

    // Moves the app's clock on and lets the reminders look again.
    void Pass(common::TimeSpan span) {
        now += span;
        Wait(1.1);
    }
};

TEST_F(ExpiryRemindersTest, EachLiveUnusedCodeIsRemindedOncePerReminderTime) {
    LaunchAndFetch();
    // Inside the hour: only the nearest reminder; a day and a minute away: none yet; the used,
    // expired and never-expiring codes: never.
    EXPECT_EQ(Notified(), std::vector<std::string>{"5 Golden Keys expires in 1 hour"});

    struct Step {
        const char* what;
        common::TimeSpan pass;
        bool background;                 // the window loses the focus first
        std::vector<std::string> added;  // notified in this step
    };
    const std::vector<Step> steps{
        {"a minute later the first code is just inside the day",
         1min + 1s,
         false,
         {"3 Golden Keys expires in 24 hours"}},
        {"nothing more while nothing crosses a reminder time", 10min, false, {}},
        {"just inside the hour, with the window in the background",
         23h - 10min,
         true,
         {"3 Golden Keys expires in 1 hour"}},
        {"past the expiry nothing more", 2h, true, {}},
    };
    std::vector<std::string> expected = Notified();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.background) {
            app->GetScene().SendApplicationFocus(false);
        }
        Pass(step.pass);
        expected.insert(expected.end(), step.added.begin(), step.added.end());
        EXPECT_EQ(Notified(), expected);
    }
    const std::string record = ReadFile(DataDir() / "expiryReminders.json");
    EXPECT_NE(record.find("DAY01-AAAAA-BBBBB-CCCCC-DDDDD"), std::string::npos) << record;
    EXPECT_EQ(record.find("USED0"), std::string::npos) << record;
}

TEST_F(ExpiryRemindersTest, ARestartAfterAReminderRepeatsNothingButStillSendsTheNextOne) {
    LaunchAndFetch();
    Pass(1min + 1s);
    ASSERT_EQ(Notified(), (std::vector<std::string>{"5 Golden Keys expires in 1 hour",
                                                    "3 Golden Keys expires in 24 hours"}));
    Close();

    Launch();
    ASSERT_TRUE(FramesUntil([this] { return Controller().List().ShiftCodes().size() == 5; }));
    Wait(1.1);
    EXPECT_EQ(Notified(), std::vector<std::string>{}) << "a restart repeated a reminder";
    Pass(23h);
    EXPECT_EQ(Notified(), std::vector<std::string>{"3 Golden Keys expires in 1 hour"});
}

TEST_F(ExpiryRemindersTest, SwitchedOffThereAreNone) {
    options.environment.settings.expiryReminders.enabled = false;
    LaunchAndFetch();
    Pass(1min + 1s);
    EXPECT_EQ(Notified(), std::vector<std::string>{});
}

TEST(ExpiryReminderTitleTest, NamesTheRewardAndTheTimeLeft) {
    ShiftCode code;
    code.SetReward("3 Golden Keys");
    EXPECT_EQ(ExpiryReminders::ReminderTitle(code, 24h), "3 Golden Keys expires in 24 hours");
    EXPECT_EQ(ExpiryReminders::ReminderTitle(code, 1h), "3 Golden Keys expires in 1 hour");
    EXPECT_EQ(ExpiryReminders::ReminderTitle(code, 30min), "3 Golden Keys expires in 30 minutes");
}

}  // namespace
}  // namespace kftest
