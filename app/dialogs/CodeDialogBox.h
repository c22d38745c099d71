#pragma once
// The dialogs of one code: the code dialog (copy the code and open the redeem site, mark the code
// used or take the mark away), the administrator's code editor (one validated input per field of a
// code, Save and Delete) and the administrator's push dialog (a topic and Send), which share its
// panel style and tween duration. One per scene, wired by the scene builder; the code rows, the administrator
// rows, the new-code alert and the back key open and close them. Main thread only.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "app/dialogs/CodeChangeRequests.h"
#include "app/model/SceneSettings.h"
#include "app/model/ShiftCode.h"
#include "common/CodeFields.h"
#include "engine/core/Component.h"

namespace engine {
class Button;
class Dropdown;
class GameObject;
class InputField;
class Label;
class TweenManager;
}  // namespace engine

namespace platform {
class Clipboard;
class UrlOpener;
}  // namespace platform

namespace kf {

class AlertPresenter;
class CodeDialogHost;
class InterstitialRequests;
class Log;
class Notice;
class SendNotifications;
struct SavedData;

// Captions of the code dialog's buttons.
inline constexpr std::string_view kCopyAndRedeemCaption = "COPY & REDEEM";
inline constexpr std::string_view kMarkUsedCaption = "MARK AS USED";
inline constexpr std::string_view kMarkUnusedCaption = "MARK AS UNUSED";
inline constexpr std::string_view kSaveCaption = "SAVE";
inline constexpr std::string_view kDeleteCaption = "DELETE";
inline constexpr std::string_view kSendCaption = "SEND";
// The code editor's title, for a new code and for an existing one.
inline constexpr std::string_view kAddCodeTitle = "ADD SHiFT CODE";
inline constexpr std::string_view kEditCodeTitle = "EDIT SHiFT CODE";
// The notices of the editor.
inline constexpr std::string_view kSavedNotice = "Saved";
inline constexpr std::string_view kDeletedNotice = "Deleted";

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
    // Marks used, copies the code, opens the redeem site, closes, and says so in a notice ("Copied
    // …", and the address when the site could not be opened).
    void CopyAndRedeem();
    void SetCodeUsed();    // nothing when already marked
    void SetCodeUnused();  // nothing when not marked

    // Close the administrator's dialogs (the back key); ignored while one of their tweens runs.
    void HideAdminDialog();
    void HideAdminNotificationDialog();

    // The code editor. Opened empty for a new code (Delete disabled), or from ShowCodeDialog in
    // administrator mode on the tapped code. Save is live only while all its fields are valid and
    // one differs from the text loaded last time the editor opened on a code.
    void ShowNewCodeDialog();
    // A field's change handler: validate it, revalidate Save, set its changed flag (never cleared).
    void FieldChanged(common::CodeFieldId id);
    // Colours the field by whether its text meets the field's rule (common::kCodeFields).
    void ValidateField(common::CodeFieldId id);
    void ValidateSaveButton();
    // Compact JSON with one member per field changed since the app started, its text as typed.
    std::string CreateRequestBody() const;
    // Posts a new code or patches the edited one. Once the service took it and the list was
    // fetched again, a "Saved" notice shows and an editor still open on that code holds what was
    // saved, as the service now lists it (Save off until the next change). A refusal or a failure
    // leaves the editor as it is, behind the client's dialog.
    void SaveCode();
    // Asks "Delete CODE?" first; YES deletes the edited code, and once the service took it the
    // editor closes with a "Deleted" notice.
    void DeleteCode();

    // The push dialog: entry 0 and Send disabled on every open (the sender keeps its topic).
    void ShowAdminNotificationDialog();
    // Entries 1 and on choose the push dialog's topics of common::kPushTopics in order ("bl1", "bl2",
    // "bl3", "bltps", "debug") and enable Send.
    void DropdownChanged(int value);
    // The Send button: the sender's confirmation.
    void ConfirmNotification();

    // The code the code dialog or the editor was last opened for; not cleared on hide.
    const std::shared_ptr<const ShiftCode>& ContextShiftCode() const { return contextShiftCode; }

    // Scene settings: tweenDuration of every show and hide tween, and the fields' two colours.
    CodeDialogBoxSettings settings;
    // The redeem site COPY & REDEEM opens: the controller's redemptionUrl, set by the builder.
    std::string redemptionUrl;

    // Scene references, set by the builder.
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
    engine::Label* currentGame = nullptr;  // the game the code is for
    CodeDialogHost* host = nullptr;
    InterstitialRequests* ads = nullptr;  // a counted mark may make an interstitial due
    Notice* notice = nullptr;             // reports copies and the editor's outcomes
    AlertPresenter* alerts = nullptr;     // the delete confirmation

    // The code editor's parts, set by the builder: one input field per field of common::kCodeFields,
    // in its order. Each field's object carries the Image whose colour shows its validity.
    std::array<engine::InputField*, common::kCodeFieldCount> fields{};
    engine::InputField* Field(common::CodeFieldId id) const { return fields[static_cast<std::size_t>(id)]; }
    engine::Label* adminDialogTitle = nullptr;
    engine::Button* adminSaveButton = nullptr;
    engine::Button* adminDeleteButton = nullptr;
    CodeChangeRequests* codeChanges = nullptr;  // set by the builder with the administrator tools
    // The push dialog's parts.
    engine::Dropdown* dropdown = nullptr;
    engine::Button* adminSendButton = nullptr;
    SendNotifications* notificationAPI = nullptr;

    // The editor's state per field, in the order of `fields`. Changed flags start false and are
    // never cleared in a run; `original` is the text loaded last time the editor opened on a code.
    struct FieldState {
        bool changed = false;
        bool valid = false;
        std::string original;
    };
    std::array<FieldState, common::kCodeFieldCount> fieldStates;
    bool isNewCode = false;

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
    // The mark that makes the count reach the advert manager's threshold (markClicksToTriggerAd,
    // 0 or less: never) starts an interstitial and sets the count back to 0.
    void CountMarkTowardsAdvert();
    // Opens the code editor on `contextShiftCode`.
    void ShowEditCodeDialog();
    // Puts the code's texts into the fields as loaded texts and validates them.
    void LoadEditor(const ShiftCode& code);
    // A save the service took: `saved` is the code that was edited (null for a new one) and
    // `savedCodeText` its code text as sent.
    void Saved(const std::shared_ptr<const ShiftCode>& saved, const std::string& savedCodeText);
    // A deletion the service took: an editor still on that code closes.
    void Deleted(const std::shared_ptr<const ShiftCode>& deleted);
    // The code of the fetched list with this id (or, without one, this code text), or null.
    std::shared_ptr<const ShiftCode> Listed(const std::string* id, const std::string& codeText) const;
    // Steps 2 and 3 of every editor open: its root on, the code dialog's off, the pop-in.
    void OpenAdminDialog();
    void ValidateAllFields();
    // The id of the edited code, or null (logged) when it has none.
    const std::string* ContextID() const;
    bool Tweening(std::string_view showId, std::string_view hideId) const;
    void HidePanel(engine::GameObject& panel, engine::GameObject& root, std::string_view hideId);

    std::shared_ptr<const ShiftCode> contextShiftCode;
    engine::TweenManager* tweens_ = nullptr;
    platform::Clipboard* clipboard_ = nullptr;
    platform::UrlOpener* urlOpener_ = nullptr;
    Log* log_ = nullptr;
};

}  // namespace kf
