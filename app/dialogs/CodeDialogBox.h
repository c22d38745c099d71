#pragma once
// The dialogs of one code: the code dialog (copy the code and open the redeem site, mark the code
// used or take the mark away), and the roots of the administrator's code editor and push dialog,
// which share its panel style and tween duration. One per scene, wired by the scene builder; the
// code rows, the new-code alert and the back key open and close it. Main thread only.
#include <memory>
#include <string_view>

#include "app/model/SceneSettings.h"
#include "app/model/ShiftCode.h"
#include "engine/core/Component.h"

namespace engine {
class GameObject;
class Label;
class TweenManager;
}  // namespace engine

namespace platform {
class Clipboard;
class UrlOpener;
}  // namespace platform

namespace kf {

class CodeDialogHost;
class Log;
struct SavedData;

// Captions of the code dialog's buttons.
inline constexpr std::string_view kCopyAndRedeemCaption = "COPY & REDEEM";
inline constexpr std::string_view kMarkUsedCaption = "MARK AS USED";
inline constexpr std::string_view kMarkUnusedCaption = "MARK AS UNUSED";

// Tween ids of the three dialogs. While one of a dialog's own tweens runs, its show and hide
// operations are ignored.
inline constexpr std::string_view kCodeDialogShowTween = "codeDialogShowTween";
inline constexpr std::string_view kCodeDialogHideTween = "codeDialogHideTween";
inline constexpr std::string_view kAdminDialogShowTween = "adminDialogShowTween";
inline constexpr std::string_view kAdminDialogHideTween = "adminDialogHideTween";
inline constexpr std::string_view kAdminNotificationShowTween = "adminNotificationShowTween";
inline constexpr std::string_view kAdminNotificationHideTween = "adminNotificationHideTween";

class CodeDialogBox final : public engine::Component {
public:
    // Opens the code dialog for `code` (in administrator mode the code editor instead). Ignored
    // while the code dialog pops in or out. The record is kept, and stays valid, until the next
    // open, even when the list that held it has been replaced.
    void ShowCodeDialog(std::shared_ptr<const ShiftCode> code);
    // Ignored while the code dialog pops in or out.
    void HideCodeDialog();

    // The dialog's buttons. Each is ignored while the code dialog pops in or out, so a double tap
    // acts once and a dialog on its way out takes no more actions.
    void CopyAndRedeem();  // marks used, copies the code, opens the redeem site, closes
    void SetCodeUsed();    // nothing when already marked
    void SetCodeUnused();  // nothing when not marked

    // Close the administrator's dialogs (the back key); ignored while one of their tweens runs.
    void HideAdminDialog();
    void HideAdminNotificationDialog();

    // The code the code dialog or the editor was last opened for; not cleared on hide.
    const std::shared_ptr<const ShiftCode>& ContextShiftCode() const { return contextShiftCode; }

    // Scene setting: tweenDuration of every show and hide tween (the editor colours come later).
    CodeDialogBoxSettings settings;
    // The redeem site COPY & REDEEM opens: the controller's redemptionUrl, set by the builder.
    std::string redemptionUrl;

    // Scene references, set by the builder. The code editor and the push dialog are only roots and
    // panels so far; their contents arrive with the administrator's tools.
    engine::GameObject* codeDialogToggle = nullptr;
    engine::GameObject* adminDialogToggle = nullptr;
    engine::GameObject* adminNotificationDialogToggle = nullptr;
    engine::GameObject* dialogPanel = nullptr;
    engine::GameObject* adminDialogPanel = nullptr;
    engine::GameObject* adminNotificationDialogPanel = nullptr;
    engine::GameObject* markUsedButton = nullptr;
    engine::GameObject* markUnusedButton = nullptr;
    engine::Label* currentCode = nullptr;
    engine::Label* currentReward = nullptr;
    CodeDialogHost* host = nullptr;

    SavedData* savedData = nullptr;

protected:
    void Awake() override;
    void Start() override;

private:
    // Shows the button that fits the code's mark: "MARK AS UNUSED" for a used code, else
    // "MARK AS USED".
    void ShowMarkButtons(const ShiftCode& code);
    // A code was opened and the dialog is neither popping in nor out.
    bool ActionsAccepted() const;
    // The steps every changed mark shares: the dialog closed, the host told (list and save file).
    void MarkChanged();
    // Where a counted mark will start an interstitial once the ads manager exists
    // (markClicksToTriggerAd); until then marks are only counted.
    void CountMarkTowardsAdvert();
    // Where the administrator's code editor will open for `contextShiftCode`; until the editor is
    // built, a tap in administrator mode only records the code.
    void ShowEditCodeDialog();
    bool Tweening(std::string_view showId, std::string_view hideId) const;
    void HidePanel(engine::GameObject& panel, engine::GameObject& root, std::string_view hideId);

    std::shared_ptr<const ShiftCode> contextShiftCode;
    engine::TweenManager* tweens_ = nullptr;
    platform::Clipboard* clipboard_ = nullptr;
    platform::UrlOpener* urlOpener_ = nullptr;
    Log* log_ = nullptr;
};

}  // namespace kf
