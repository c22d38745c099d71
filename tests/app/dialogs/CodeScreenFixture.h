#pragma once
// The real screen with two codes fetched from a stand-in code service, for the tests of the code
// dialog and the slide menu: a returning user's app, started and settled, plus short ways to reach
// the dialog, the menu and their state.
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/CodeDialogBox.h"
#include "app/screen/AppFixture.h"
#include "app/screen/AppMenu.h"
#include "app/screen/CodeListController.h"
#include "app/ui/SlideMenu.h"
#include "app/ui/ToggleButtonText.h"
#include "engine/core/TweenManager.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

class CodeScreenFixture : public AppFixture {
protected:
    static constexpr const char* kCodeA = "AAAAA-11111-BBBBB-22222-CCCCC";
    static constexpr const char* kCodeB = "DDDDD-33333-EEEEE-44444-FFFFF";
    static constexpr const char* kRewardA = "5 Golden Keys";
    static constexpr const char* kRewardB = "3 Diamond Keys";

    static std::string CodesData() {
        return std::string(R"({"shiftCodes":[)") + R"({"id":17,"code":")" + kCodeA + R"(","reward":")" +
               kRewardA +
               R"(","platform":"Universal","game":"Borderlands 3","discovery":"01\/05\/2022 10:00:00",)"
               R"("expiry":"05\/07\/2022 18:00:00"},)" +
               R"({"id":3,"code":")" + kCodeB + R"(","reward":")" + kRewardB +
               R"(","platform":"Universal","game":"Borderlands 3","discovery":"02\/05\/2022 10:00:00",)"
               R"("expiry":null}]})";
    }

    // A returning user's app with `usedCodes` already marked, its list fetched and settled.
    void LaunchWithCodes(std::vector<std::string> usedCodes = {}) {
        ServeCodes(CodesData());
        WriteReturningUserSave(std::move(usedCodes));
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return Controller().List().ShiftCodes().size() == 2; }));
        Settle();
    }

    // A save file with consent given, the update notice seen and `usedCodes` marked.
    void WriteReturningUserSave(std::vector<std::string> usedCodes = {}) {
        SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
        data.consent = true;
        data.wantsNotifications = true;
        data.firstLaunch = false;
        data.usedCodes = std::move(usedCodes);
        WriteSaveFile(data.ToJson());
    }

    std::shared_ptr<const ShiftCode> Code(const std::string& text) {
        for (const auto& code : Controller().List().ShiftCodes()) {
            if (code->Code() == text) {
                return code;
            }
        }
        ADD_FAILURE() << "no code " << text;
        return std::make_shared<ShiftCode>();
    }

    // What a tap on the code's row does; then the pop-in finishes.
    void OpenDialog(const std::string& text) {
        Dialog().ShowCodeDialog(Code(text));
        Settle();
    }

    // A tap on the menu button; then the slide finishes.
    void OpenMenu() {
        ASSERT_TRUE(Tap("MENU"));
        Settle();
        ASSERT_TRUE(Menu().shown);
    }

    CodeDialogBox& Dialog() { return *Controller().Screen().codeDialogBox; }
    SlideMenu& Menu() { return *Controller().Screen().slideMenu; }
    bool DialogOpen() { return Dialog().codeDialogToggle->ActiveInHierarchy(); }
    bool Tweening(std::string_view id) {
        return app->GetScene().GetServices().Get<engine::TweenManager>().IsTweening(id);
    }
    std::string MenuCaption() { return Controller().Screen().toggleButtonText->buttonText->Text(); }
    std::string ClipboardText() {
        auto text = clipboard.GetText();
        return text.ok() ? text.value() : "";
    }
};

}  // namespace kftest
