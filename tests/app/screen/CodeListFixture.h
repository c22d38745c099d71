/*
 * Lets a test work a CodeListView on its own, without the app around it: the test fills the list
 * of codes, asks for a rebuild and reads the rows back from the scrolled content. The view's
 * requests come back to the fixture as host callbacks, which read the current clock and mode or
 * record the call. Changing a field is therefore enough to change the next answer.
 */
#pragma once
// A scene with the list's scrolled content, the real row templates and a host whose clock the
// test moves; the rebuild sorts and displays like the controller does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/screen/CodeListView.h"
#include "app/screen/CodeRowTemplates.h"
#include "app/screen/ShiftCodeOrder.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "app/screen/TestListHost.h"
#include "engine/core/Scene.h"

namespace kf::testing_support {

// The text is read day first, so this is 15 June 2022 at noon. The result is dereferenced
// unchecked: the literal has to parse.
inline const common::DateTime kNow = *common::ParseDateText("15/06/2022 12:00:00");

// Codes made here differ only in text, dates and expiry. Without an expiry the code is marked as
// never expiring instead of being left without either.
inline std::shared_ptr<ShiftCode> MakeCode(std::string code, common::DateTime discovered,
                                           std::optional<common::DateTime> expiry) {
    auto made = std::make_shared<ShiftCode>();
    made->SetCode(std::move(code));
    made->SetReward("Golden Key");
    made->SetPlatform("Universal");
    made->SetGame("Borderlands 3");
    made->SetDiscoveryDateTime(discovered);
    if (expiry) {
        made->SetExpiryDateTime(*expiry);
    } else {
        made->SetNeverExpires(true);
    }
    return made;
}

class CodeListFixture : public ::testing::Test {
protected:
    static constexpr int kSpacing = 24;
    static constexpr int kExtra = 240;

    CodeListFixture() {
        saved.showUsedSwitch = true;
        saved.showExpiredSwitch = true;
        engine::GameObject& viewport = scene.CreateObject("Viewport");
        viewport.GetTransform().SetSizeDelta({1080, 1600});
        content = &viewport.CreateChild("Content");
        engine::RectTransform& rect = content->GetTransform();
        // Anchored along one whole edge with the pivot on it, so a width delta of 0 means the
        // viewport's full 1080, and the height extends from that edge.
        rect.SetAnchors({0, 1}, {1, 1});
        rect.SetPivot({0.5f, 1});
        rect.SetSizeDelta({0, 0});
        rect.SetAnchoredPosition({0, 0});

        host.adminMode = [this] { return adminMode; };
        host.now = [this] { return now; };
        host.displayShiftCodes = [this] { DisplayShiftCodes(); };
        host.saveData = [this] { ++saves; };
        host.playClickSound = [this] { ++clicks; };
        host.showCodeDialog = [this](std::shared_ptr<const ShiftCode> code) {
            opened.push_back(std::move(code));
        };
        host.showNewCodeDialog = [this] { ++newCodeDialogs; };
        host.showAdminNotificationDialog = [this] { ++notificationDialogs; };
        view = std::make_unique<CodeListView>(*content, MakeCodeRowTemplates(rowSettings, theme),
                                              CodeListLayout{kSpacing, kExtra}, host);
    }

    // Serves the host's callback as well as direct calls, so the counter covers both. It sorts the
    // fixture's own list in place by the current clock, so moving the clock can change the order
    // at the next rebuild.
    void DisplayShiftCodes() {
        ++rebuilds;
        SortShiftCodes(codes, SortOrder::ByGroup, now);
        view->DisplayShiftCodes(codes);
    }

    // Rows of the last rebuild (old ones linger until the frame ends).
    std::vector<engine::GameObject*> Rows() const {
        std::vector<engine::GameObject*> rows;
        for (std::size_t i = 0; i < content->ChildCount(); ++i) {
            if (!content->GetChild(i).IsBeingDestroyed()) {
                rows.push_back(&content->GetChild(i));
            }
        }
        return rows;
    }

    // Keeps the order of the children and drops rows without a setter, so it can be shorter than
    // Rows().
    std::vector<ShiftCodePanelSetter*> CodeRows() const {
        std::vector<ShiftCodePanelSetter*> setters;
        for (engine::GameObject* row : Rows()) {
            if (auto* setter = row->GetComponent<ShiftCodePanelSetter>()) {
                setters.push_back(setter);
            }
        }
        return setters;
    }

    std::vector<std::string> ShownCodes() const {
        std::vector<std::string> shown;
        for (ShiftCodePanelSetter* setter : CodeRows()) {
            shown.push_back(setter->codeText->Text());
        }
        return shown;
    }

    // Steps the scene by a sixtieth of a second but leaves the clock field alone; a test moves
    // that itself.
    void Frame() { scene.Step(1.0 / 60.0); }

    ShiftCodePanelSetterSettings rowSettings{
        .gradient = {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 1, 0, 1}}},
        .usedCodeColor = {0.5f, 0.5f, 0.5f, 1},
        .showAdOnClick = true,
    };
    CodeListThemeSettings theme;
    engine::Scene scene;
    engine::GameObject* content = nullptr;
    SavedData saved;
    ShiftCodeList codes;
    common::DateTime now = kNow;
    AdminMode adminMode = AdminMode::Off;
    TestListHost host{saved};
    // Declared after the scene and the host, so it is destroyed before them.
    std::unique_ptr<CodeListView> view;
    int rebuilds = 0;
    int saves = 0;
    int clicks = 0;
    int newCodeDialogs = 0;
    int notificationDialogs = 0;
    std::vector<std::shared_ptr<const ShiftCode>> opened;
};

}  // namespace kf::testing_support
