#pragma once
// The code list's controller: it owns the list of codes (replaced on every fetch), puts it in
// order and on screen, tells the freshness line of each fetch, reacts to the filter switches, the
// band's RETRY and a pull past the top, and holds administrator mode, which the rows and the code
// dialog follow. It is the host of the code service client, of the rows and of the code
// dialog. Built and wired by the scene builder. Main thread only.
#include <memory>
#include <string>

#include "app/dialogs/CodeDialogHost.h"
#include "app/model/ListFreshness.h"
#include "app/model/SavedData.h"
#include "app/screen/CodeList.h"
#include "app/screen/CodeListHost.h"
#include "app/service/CodeServiceHost.h"
#include "engine/core/Component.h"

namespace engine {
class GameObject;
}

namespace kf {

struct AppEnvironment;
class ClickSound;
class CodeDialogBox;
class KeyfinchAPI;
class ListFreshnessLine;
class SaveKeeper;
class ToggleSwitch;

class CodeListController final : public engine::Component,
                                 public CodeServiceHost,
                                 public CodeListHost,
                                 public CodeDialogHost {
public:
    // The parts of the screen the list drives.
    struct Screen {
        engine::GameObject* content = nullptr;  // the scrolled content, parent of the rows
        engine::GameObject* loadingPanel = nullptr;
        engine::GameObject* userGuide = nullptr;  // shares the list's place
        ToggleSwitch* showUsed = nullptr;
        ToggleSwitch* showExpired = nullptr;
        CodeListTemplates templates;
    };
    // What it calls on the rest of the screen.
    struct Parts {
        const AppEnvironment* environment = nullptr;
        SavedData* savedData = nullptr;
        Log* log = nullptr;
        SaveKeeper* saves = nullptr;
        AlertPresenter* alerts = nullptr;
        KeyfinchAPI* api = nullptr;
        CodeDialogBox* codeDialog = nullptr;
        InterstitialRequests* ads = nullptr;
        ClickSound* click = nullptr;
        ListFreshnessLine* freshness = nullptr;
    };
    void Wire(Screen screen, Parts parts);

    // Start-up: the switches show the saved filters (no handler runs), then the stored list, if
    // there is one, until a fetch replaces it.
    void InitListSwitches();
    void ShowCachedList();
    // A switch changed a filter.
    void FilterSwitched(SavedData::Filter filter, bool shown);
    // The freshness band's RETRY, and the list let go pulled down past its top by `distance`: a
    // fresh retry budget and a fetch (a pull only when far enough).
    void RetryFromBand();
    void ListReleasedPastTop(float distance);
    // The list takes its place back from the user guide.
    void HideUserGuide();
    bool GuideOnScreen() const;
    void SetAdminMode(bool on) { adminMode_ = on; }
    const ListFreshness& Freshness() const;
    // Height of the last row placed plus the spacing; 0 before the first rebuild.
    float HeightOfCodePanel() const;

    // The code service client's host.
    void SaveData() override;
    ShiftCodeList& ShiftCodes() override { return shiftCodes_; }
    void DisplayShiftCodes() override;
    void CodeListFetched(const std::string& replyText, const std::string& etag) override;
    void CodeListFetchFailed() override;
    std::string ShownListEtag() const override;
    void CodeListUnchanged() override;
    bool HasListToShow() const override;
    void ShowSavedList() override;
    void ShowLoadingPanel() override;
    void HideLoadingPanel() override;
    void Refresh() override;
    AlertPresenter& Alerts() override { return *parts_.alerts; }

    // The rows' host.
    SavedData& Saved() override { return *parts_.savedData; }
    AdminMode ListAdminMode() const override { return adminMode_ ? AdminMode::On : AdminMode::Off; }
    common::DateTime Now() const override;
    void PlayClickSound() override;
    void ShowCodeDialog(std::shared_ptr<const ShiftCode> code) override;
    void ShowNewCodeDialog() override;
    void ShowAdminNotificationDialog() override;
    InterstitialRequests* Ads() override { return parts_.ads; }

    // The code dialog's host.
    bool InAdminMode() const override { return adminMode_; }
    const ShiftCodeList& ListedCodes() const override { return shiftCodes_; }
    void UsedMarksChanged() override;

protected:
    void Awake() override;

private:
    void SortShiftCodes();
    void StoreList();
    void FetchAfresh();

    Screen screen_;
    Parts parts_;
    ShiftCodeList shiftCodes_;
    std::unique_ptr<CodeList> codeList_;
    bool adminMode_ = false;  // in memory only; the builder sets the starting value
};

}  // namespace kf
