// An administrator's installation and a user's installation against one real keyfinch-server
// (SQLite, sample codes, free loopback port): the administrator adds, edits and deletes a code
// through the editor and every user installation started afterwards follows; a user installation
// whose settings were tampered into administrator mode is refused by the service and changes
// nothing.
#include "AppFixture.h"
#include "support/ServerProcess.h"

#include <nlohmann/json.hpp>

#include "app/dialogs/CodeDialogBox.h"
#include "engine/ui/InputField.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

constexpr const char* kNewCode = "ADMIN-TEST0-CODE1-23456-ABCDE";

class AdminRealServerTest : public AppFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start().ok()) << service.Log();
        now = common::NowUtc();  // the server issues tokens and stamps "now" by its own clock
        // No interstitial after launches or row taps: it would cover the delete confirmation.
        options.environment.settings.adsManager.clicksToTriggerAd = 0;
        options.environment.settings.adsManager.timesLaunchedBeforeAd = 1000;
        std::ifstream sample(kftest::ServerOptions::SampleCodesFile());
        sampleCount = nlohmann::json::parse(sample).size();
    }

    // Starts the installation in its own data folder (kept across launches) with `account`, in
    // administrator mode when `admin`, and waits for its first list. A new installation starts
    // consented, remembering `recordedNewest` as the newest code it has seen.
    void StartInstallation(const std::string& folder, const std::string& account, const std::string& password,
                           bool admin, common::DateTime recordedNewest) {
        options.dataDir = scratch / folder;
        std::filesystem::create_directories(options.dataDir);
        if (!std::filesystem::exists(options.dataDir / "saveData.txt")) {
            SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
            data.consent = true;
            data.firstLaunch = false;
            data.mostRecentCodeDate = common::FormatDateText(recordedNewest);
            data.mostRecentCodeCode = "none";
            std::ofstream(options.dataDir / "saveData.txt", std::ios::binary) << data.ToJson();
        }
        options.environment.config.apiEndpoint = service.BaseUrl();
        options.environment.config.codesPath = "/codes";
        options.environment.config.apiUsername = account;
        options.environment.config.apiPassword = password;
        options.environment.config.pushServerKey = admin ? "push-key" : "";
        options.environment.settings.appManager.adminMode = admin;
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return Listed(); })) << service.Log();
        Settle();
    }
    void StartAdmin() {
        StartInstallation("admin", "admin", "admin-password", true, now + std::chrono::hours(24));
    }
    void StartUser() {
        StartInstallation("user", "reader", "reader-password", false, now - std::chrono::hours(1));
    }

    bool Listed() {
        return !Controller().List().ShiftCodes().empty() && !Controller().Screen().loadingPanel->ActiveSelf();
    }
    std::shared_ptr<const ShiftCode> Find(const std::string& code) {
        for (const auto& shown : Controller().List().ShiftCodes()) {
            if (shown->Code() == code) {
                return shown;
            }
        }
        return nullptr;
    }
    // Types the six fields of the open editor, each tapped by its placeholder.
    void FillNewCode() {
        const std::vector<std::pair<std::string, std::string>> fields{
            {"XXXXX-XXXXX-XXXXX-XXXXX-XXXXX", kNewCode},
            {"Reward", "1 Golden Key"},
            {"Platform", "Universal"},
            {"Borderlands 3", "Borderlands 3"},
            {"dd/MM/yyyy HH:mm:ss or now", "now"},
            {"dd/MM/yyyy HH:mm:ss, now or never", "31/12/2099"},
        };
        for (const auto& [placeholder, text] : fields) {
            ASSERT_TRUE(Tap(placeholder));
            ASSERT_TRUE(Step("type " + text));
        }
        Frames(2);
    }
    std::size_t LogLinesStartingWith(const std::string& prefix) const {
        std::size_t count = 0;
        for (const std::string& line : app->GetLog().Lines()) {
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }
    // What the service holds, as its own export prints it.
    std::string ServerCodes() const {
        auto exported = service.RunCommand({"codes", "export"});
        EXPECT_TRUE(exported.ok());
        return exported.ok() ? exported.value().output : "";
    }

    kftest::ServerProcess service;
    std::size_t sampleCount = 0;
};

TEST_F(AdminRealServerTest, WhatTheAdministratorAddsEditsAndDeletesReachesEveryUser) {
    StartAdmin();
    ASSERT_EQ(Controller().List().ShiftCodes().size(), sampleCount);
    ASSERT_TRUE(Tap("ADD NEW CODE"));
    Settle();
    FillNewCode();
    ASSERT_TRUE(Controller().Screen().codeDialogBox->adminSaveButton->Interactable());
    ASSERT_TRUE(Tap("SAVE"));
    ASSERT_TRUE(FramesUntil([&] { return Find(kNewCode) != nullptr && Listed(); })) << service.Log();
    EXPECT_EQ(Controller().List().ShiftCodes().size(), sampleCount + 1);
    EXPECT_TRUE(DialogTitles().empty());
    // "Saved", and the editor now holds the code as the service lists it: SAVE off until the next
    // change, DELETE live, "now" turned into the time the service stamped.
    CodeDialogBox& editor = *Controller().Screen().codeDialogBox;
    ASSERT_TRUE(FramesUntil([&] { return Dump().find("Label \"Saved\"") != std::string::npos; }));
    EXPECT_TRUE(editor.adminDialogToggle->ActiveInHierarchy());
    EXPECT_FALSE(editor.adminSaveButton->Interactable());
    EXPECT_TRUE(editor.adminDeleteButton->Interactable());
    EXPECT_FALSE(editor.isNewCode);
    EXPECT_EQ(editor.ContextShiftCode(), Find(kNewCode));
    EXPECT_EQ(editor.Field(common::CodeFieldId::Discovery)->Text(),
              common::FormatDateText(Find(kNewCode)->DiscoveryDateTime()));
    EXPECT_NE(Dump().find("Label \"EDIT SHiFT CODE\""), std::string::npos);
    EXPECT_NE(Dump().find(kNewCode), std::string::npos);  // its row, behind the editor
    // The next change patches that code instead of adding it twice.
    ASSERT_TRUE(Tap("1 Golden Key"));
    ASSERT_TRUE(Step("type !"));
    Frames(2);
    EXPECT_TRUE(editor.adminSaveButton->Interactable());
    ASSERT_TRUE(Step("key backspace"));
    Frames(2);
    EXPECT_FALSE(editor.adminSaveButton->Interactable());
    // The notice fades by itself.
    Wait(4);
    EXPECT_EQ(Dump().find("Label \"Saved\""), std::string::npos);
    Close();

    // A user installation started afterwards lists it and announces it.
    StartUser();
    ASSERT_NE(Find(kNewCode), nullptr);
    EXPECT_EQ(Find(kNewCode)->Reward(), "1 Golden Key");
    EXPECT_FALSE(Find(kNewCode)->NeverExpires());
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{"New Code Alert!"});
    EXPECT_NE(Dump().find(kNewCode), std::string::npos);
    Close();

    // The administrator taps the code's row, edits its reward and saves.
    StartAdmin();
    ASSERT_TRUE(Tap(kNewCode));
    Settle();
    ASSERT_TRUE(Controller().Screen().codeDialogBox->adminDialogToggle->ActiveInHierarchy());
    EXPECT_FALSE(Controller().Screen().codeDialogBox->adminSaveButton->Interactable());
    ASSERT_TRUE(Tap("1 Golden Key"));
    ASSERT_TRUE(Step("type s"));
    Frames(2);
    EXPECT_EQ(Controller().Screen().codeDialogBox->CreateRequestBody(), R"({"reward":"1 Golden Keys"})");
    ASSERT_TRUE(Tap("SAVE"));
    ASSERT_TRUE(FramesUntil([&] { return Find(kNewCode) && Find(kNewCode)->Reward() == "1 Golden Keys"; }))
        << service.Log();
    Close();

    StartUser();
    ASSERT_NE(Find(kNewCode), nullptr);
    EXPECT_EQ(Find(kNewCode)->Reward(), "1 Golden Keys");
    Close();

    StartAdmin();
    ASSERT_TRUE(Tap(kNewCode));
    Settle();
    ASSERT_TRUE(Tap("DELETE"));
    Settle();
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{std::string("Delete ") + kNewCode + "?"});
    EXPECT_NE(Find(kNewCode), nullptr);
    ASSERT_TRUE(Tap("DELETE"));
    ASSERT_TRUE(FramesUntil([&] { return Find(kNewCode) == nullptr && Listed(); })) << service.Log();
    ASSERT_TRUE(FramesUntil(
        [&] { return !Controller().Screen().codeDialogBox->adminDialogToggle->ActiveInHierarchy(); }));
    EXPECT_NE(Dump().find("Label \"Deleted\""), std::string::npos);
    Close();

    StartUser();
    EXPECT_EQ(Find(kNewCode), nullptr);
    EXPECT_EQ(Controller().List().ShiftCodes().size(), sampleCount);
}

TEST_F(AdminRealServerTest, ATamperedUserInstallationIsRefusedAndChangesNothing) {
    const std::string before = ServerCodes();
    // A user's account, with the settings and a key made up to unlock administrator mode.
    options.environment.config.pushServerKey = "made-up";
    StartInstallation("tampered", "reader", "reader-password", true, now + std::chrono::hours(24));
    ASSERT_TRUE(Controller().List().InAdminMode());

    ASSERT_TRUE(Tap("ADD NEW CODE"));
    Settle();
    FillNewCode();
    ASSERT_TRUE(Tap("SAVE"));
    ASSERT_TRUE(FramesUntil([&] { return !DialogTitles().empty(); })) << service.Log();
    // One request, refused in the service's own words; no retry could change that.
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{"Not saved"});
    EXPECT_EQ(Dialogs()[0]->bodyTMP->Text(), "This account is not allowed to change codes");
    EXPECT_EQ(LogLinesStartingWith("PostShiftCode failed: HTTP 403"), 1u);
    for (int i = 0; i < 300; ++i) {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(LogLinesStartingWith("Running PostShiftCode() coroutine..."), 1u);
    EXPECT_TRUE(Controller().Screen().codeDialogBox->adminDialogToggle->ActiveInHierarchy())
        << "the editor stays";

    // OK closes it; a deletion is refused alike.
    ASSERT_TRUE(Tap("OK"));
    Settle();
    EXPECT_TRUE(DialogTitles().empty());
    const std::string victim = Controller().List().ShiftCodes().front()->Code();
    Controller().Screen().codeDialogBox->ShowCodeDialog(Controller().List().ShiftCodes().front());
    Settle();
    ASSERT_TRUE(Tap("DELETE"));
    Settle();
    ASSERT_TRUE(Tap("DELETE"));
    ASSERT_TRUE(FramesUntil([&] { return DialogTitles() == std::vector<std::string>{"Not deleted"}; }))
        << service.Log();
    EXPECT_EQ(LogLinesStartingWith("DeleteShiftCode failed: HTTP 403"), 1u);

    EXPECT_EQ(ServerCodes(), before);
    EXPECT_NE(before.find(victim), std::string::npos);
    EXPECT_EQ(before.find(kNewCode), std::string::npos);
}

// A code text another code already has: refused at the first request, with the service's words
// naming the code that holds it, and the editor keeps what was typed.
TEST_F(AdminRealServerTest, ADuplicateCodeTextIsRefusedAfterOneRequestInTheServicesWords) {
    StartAdmin();
    const std::shared_ptr<const ShiftCode> taken = Controller().List().ShiftCodes().front();
    ASSERT_TRUE(Tap("ADD NEW CODE"));
    Settle();
    FillNewCode();
    CodeDialogBox& editor = *Controller().Screen().codeDialogBox;
    editor.Field(common::CodeFieldId::Code)->SetText(taken->Code());
    Frames(2);
    ASSERT_TRUE(editor.adminSaveButton->Interactable());
    ASSERT_TRUE(Tap("SAVE"));
    ASSERT_TRUE(FramesUntil([&] { return !DialogTitles().empty(); })) << service.Log();
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{"Not saved"});
    EXPECT_EQ(Dialogs()[0]->bodyTMP->Text(), "Another shift code has this code text: id " + *taken->ID());
    EXPECT_EQ(LogLinesStartingWith("Running PostShiftCode() coroutine..."), 1u);
    EXPECT_EQ(LogLinesStartingWith("PostShiftCode failed: HTTP 409"), 1u);
    EXPECT_TRUE(editor.adminDialogToggle->ActiveInHierarchy());
    EXPECT_TRUE(editor.isNewCode);
    EXPECT_EQ(editor.Field(common::CodeFieldId::Code)->Text(), taken->Code());
    EXPECT_EQ(Controller().List().ShiftCodes().size(), sampleCount);
}

}  // namespace
}  // namespace kftest
