/*
 * Opens, closes and serves the code dialog, the code editor and the push dialog of one scene.
 * Opening switches a root on and scales its panel up; closing scales the panel down and switches
 * the root off once that tween ends, and the tween ids double as the lock that turns away repeated
 * taps. In the editor, loading and typing both end in validation, whose stored results decide
 * whether Save is live. Answers from the code service arrive later, so they compare the record
 * they started with against the one now open before touching the editor.
 */
#include "CodeDialogBox.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <nlohmann/json.hpp>
#include <string>

#include "app/ads/InterstitialRequests.h"
#include "app/dialogs/CodeDialogHost.h"
#include "app/dialogs/SendNotifications.h"
#include "app/model/Alert.h"
#include "app/model/Log.h"
#include "app/model/SavedData.h"
#include "app/ui/Notice.h"
#include "app/ui/OpenAddress.h"
#include "app/ui/ScreenColor.h"
#include "common/PushTopics.h"
#include "engine/core/GameObject.h"
#include "engine/core/TweenManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "platform/Clipboard.h"
#include "platform/UrlOpener.h"

namespace kf {
namespace {

constexpr engine::Vec3 kShownScale{1, 1, 1};
constexpr engine::Vec3 kHiddenScale{0, 0, 0};

// Does nothing for an object without an Image, so the colour is shown only where the builder put
// the Image on the same object as the control.
void SetBackground(engine::GameObject& object, const Rgba& color) {
    if (auto* image = object.GetComponent<engine::Image>()) {
        image->SetColor(ToEngineColor(color));
    }
}

}  // namespace

void CodeDialogBox::Awake() {
    assert(host != nullptr && savedData != nullptr && codeDialogToggle != nullptr && dialogPanel != nullptr &&
           markUsedButton != nullptr && markUnusedButton != nullptr);
    assert(ads != nullptr && "the scene builder gives the dialog the advert manager");
    // Looked up once and kept, because nearly every handler asks the tween manager first whether
    // its dialog is still moving.
    tweens_ = &Service<engine::TweenManager>();
    clipboard_ = &Service<platform::Clipboard>();
    urlOpener_ = &Service<platform::UrlOpener>();
    log_ = &Service<Log>();
}

void CodeDialogBox::Start() {
    // The administrator panels and roots may be null, since Awake requires only the code dialog's
    // parts; the null checks let a scene without them start.
    for (engine::GameObject* panel : {dialogPanel, adminDialogPanel, adminNotificationDialogPanel}) {
        if (panel != nullptr) {
            panel->GetTransform().SetLocalScale(kHiddenScale);
        }
    }
    for (engine::GameObject* root : {codeDialogToggle, adminDialogToggle, adminNotificationDialogToggle}) {
        if (root != nullptr) {
            root->SetActive(false);
        }
    }
}

void CodeDialogBox::ShowCodeDialog(std::shared_ptr<const ShiftCode> code) {
    assert(code != nullptr);
    // The tween check comes before the record is replaced, so a tap on another row during a
    // pop-out cannot change the code that the closing dialog stands for.
    if (code == nullptr || Tweening(kCodeDialogShowTween, kCodeDialogHideTween)) {
        return;
    }
    // Stored before the mode is looked at, because the editor branch loads its fields from this
    // member.
    contextShiftCode = std::move(code);
    if (host->InAdminMode()) {
        ShowEditCodeDialog();
        return;
    }
    if (adminDialogToggle != nullptr) {
        adminDialogToggle->SetActive(false);
    }
    codeDialogToggle->SetActive(true);
    tweens_->ScaleTo(*dialogPanel, kShownScale, settings.tweenDuration)
        .SetId(std::string(kCodeDialogShowTween));
    // Labels and mark buttons are filled in the same call that starts the pop-in, so the panel
    // grows with the new code's texts already in place.
    ShowMarkButtons(*contextShiftCode);
    currentCode->SetText(contextShiftCode->Code());
    currentReward->SetText(contextShiftCode->Reward());
    if (currentGame != nullptr) {
        // A code without a game writes an empty text; skipping the call would leave the previous
        // code's game on show.
        currentGame->SetText(contextShiftCode->Game().value_or(std::string()));
    }
}

void CodeDialogBox::HideCodeDialog() {
    if (Tweening(kCodeDialogShowTween, kCodeDialogHideTween)) {
        return;
    }
    HidePanel(*dialogPanel, *codeDialogToggle, kCodeDialogHideTween);
}

void CodeDialogBox::HideAdminDialog() {
    if (adminDialogPanel == nullptr || adminDialogToggle == nullptr ||
        Tweening(kAdminDialogShowTween, kAdminDialogHideTween)) {
        return;
    }
    HidePanel(*adminDialogPanel, *adminDialogToggle, kAdminDialogHideTween);
}

void CodeDialogBox::HideAdminNotificationDialog() {
    if (adminNotificationDialogPanel == nullptr || adminNotificationDialogToggle == nullptr ||
        Tweening(kAdminNotificationShowTween, kAdminNotificationHideTween)) {
        return;
    }
    HidePanel(*adminNotificationDialogPanel, *adminNotificationDialogToggle, kAdminNotificationHideTween);
}

void CodeDialogBox::CopyAndRedeem() {
    if (!ActionsAccepted()) {
        return;
    }
    // MarkUsed reports whether the mark is new, so redeeming a code that is already marked neither
    // notifies the host nor checks the advert count again.
    if (savedData->MarkUsed(contextShiftCode->Code())) {
        MarkChanged();
    }
    const std::string& code = contextShiftCode->Code();
    // The notice is built up from both outcomes: a failed copy replaces the first line, and a site
    // that won't open adds a second, so one failure never hides the other.
    std::string told = "Copied " + code;
    if (common::Status copied = clipboard_->SetText(code); !copied) {
        log_->Warn("Unable to copy the code: " + copied.error());
        told = "Couldn't copy " + code;
    }
    if (!OpenAddress(*urlOpener_, *log_, redemptionUrl)) {
        told += "\nCouldn't open " + redemptionUrl;
    }
    if (notice != nullptr) {
        notice->Show(std::move(told));
    }
    // For a newly marked code MarkChanged has already started the hide tween and this call returns
    // early; for a code marked before, this is the call that closes the dialog.
    HideCodeDialog();
}

void CodeDialogBox::SetCodeUsed() {
    // The order of the operands matters: ActionsAccepted proves that a record is open before the
    // right side dereferences it.
    if (ActionsAccepted() && savedData->MarkUsed(contextShiftCode->Code())) {
        MarkChanged();
    }
}

void CodeDialogBox::SetCodeUnused() {
    // Taking a mark away runs the same shared steps as setting one, the check of the advert count
    // included.
    if (ActionsAccepted() && savedData->MarkUnused(contextShiftCode->Code())) {
        MarkChanged();
    }
}

bool CodeDialogBox::ActionsAccepted() const {
    return contextShiftCode != nullptr && !Tweening(kCodeDialogShowTween, kCodeDialogHideTween);
}

void CodeDialogBox::MarkChanged() {
    // The host hears of the change first, so the list and the save file are up to date before an
    // advert can start.
    host->UsedMarksChanged();
    HideCodeDialog();
    CountMarkTowardsAdvert();
}

void CodeDialogBox::CountMarkTowardsAdvert() {
    // SavedData counted the mark and the host saved it.
    const int threshold = ads->MarkClicksToTriggerAd();
    // With a threshold of 3, a count of 2 does nothing, while 3 resets the count to 0 and asks for
    // an advert without delay. A threshold of 0 fails the first test, so no count ever triggers
    // one.
    if (threshold > 0 && savedData->markClicks >= threshold) {
        savedData->markClicks = 0;  // reaches the file with the next save
        ads->DisplayVideoAdAfterSec(0);
    }
}

// --- Code editor ------------------------------------------------------------------------

void CodeDialogBox::ShowNewCodeDialog() {
    // No input for the code text means the editor was not built in this scene, and the call does
    // nothing.
    if (Field(common::CodeFieldId::Code) == nullptr) {
        return;
    }
    isNewCode = true;
    OpenAdminDialog();
    if (adminDialogTitle != nullptr) {
        adminDialogTitle->SetText(std::string(kAddCodeTitle));
    }
    // The fields are emptied without notifying, so FieldChanged does not run and clearing them
    // does not count as typing.
    for (engine::InputField* field : fields) {
        field->SetTextWithoutNotify("");
    }
    ValidateAllFields();
    adminDeleteButton->SetInteractable(false);
}

void CodeDialogBox::ShowEditCodeDialog() {
    if (Field(common::CodeFieldId::Code) == nullptr) {
        return;
    }
    isNewCode = false;
    OpenAdminDialog();
    LoadEditor(*contextShiftCode);
}

void CodeDialogBox::LoadEditor(const ShiftCode& code) {
    if (adminDialogTitle != nullptr) {
        adminDialogTitle->SetText(std::string(kEditCodeTitle));
    }
    // Body gives each text as an optional; a missing one is loaded as an empty string, so the
    // comparison with the input's text works the same for it.
    const common::ShiftCodeBody texts = code.Body();
    for (const common::CodeField& field : common::kCodeFields) {
        const auto i = static_cast<std::size_t>(field.id);
        // The loaded text is also the baseline for Save: right after this loop no field differs
        // from it, so ValidateAllFields leaves Save off.
        fieldStates[i].original = (texts.*field.body).value_or("");
        fields[i]->SetTextWithoutNotify(fieldStates[i].original);
    }
    ValidateAllFields();
    adminDeleteButton->SetInteractable(true);
}

void CodeDialogBox::OpenAdminDialog() {
    adminDialogToggle->SetActive(true);
    // The code dialog's root goes off at once, without a pop-out, so the two dialogs are not on
    // show together.
    codeDialogToggle->SetActive(false);
    tweens_->ScaleTo(*adminDialogPanel, kShownScale, settings.tweenDuration)
        .SetId(std::string(kAdminDialogShowTween));
}

void CodeDialogBox::ValidateAllFields() {
    // Every field's valid flag has to be renewed before Save is judged, since ValidateSaveButton
    // reads the stored flags and does not check the texts itself.
    for (const common::CodeField& field : common::kCodeFields) {
        ValidateField(field.id);
    }
    ValidateSaveButton();
}

void CodeDialogBox::FieldChanged(common::CodeFieldId id) {
    ValidateField(id);
    ValidateSaveButton();
    // Only CreateRequestBody reads this flag; Save compares the texts instead. Typing a character
    // and deleting it again therefore turns Save back off, yet the field is still sent with the
    // next save.
    fieldStates[static_cast<std::size_t>(id)].changed = true;
}

void CodeDialogBox::ValidateField(common::CodeFieldId id) {
    const auto i = static_cast<std::size_t>(id);
    const bool valid = common::IsValidFieldText(common::FieldOf(id), fields[i]->Text());
    // Kept for ValidateSaveButton, which can then judge all fields after a change to one without
    // checking the others again.
    fieldStates[i].valid = valid;
    SetBackground(fields[i]->GetGameObject(), valid ? settings.fieldValidColor : settings.fieldInvalidColor);
}

void CodeDialogBox::ValidateSaveButton() {
    bool allValid = true;
    bool differs = false;
    // Both results need the whole loop: one invalid field turns Save off whatever else changed.
    // With all fields valid, changing a reward from "1 key" to "3 keys" turns it on, and typing "1
    // key" again turns it off.
    for (std::size_t i = 0; i < common::kCodeFieldCount; ++i) {
        allValid = allValid && fieldStates[i].valid;
        differs = differs || fields[i]->Text() != fieldStates[i].original;
    }
    adminSaveButton->SetInteractable(allValid && differs);
}

std::string CodeDialogBox::CreateRequestBody() const {
    common::ShiftCodeBody body;
    for (const common::CodeField& field : common::kCodeFields) {
        const auto i = static_cast<std::size_t>(field.id);
        // A field without the flag stays an empty optional in the body, which is how an untouched
        // field is told apart from one cleared to an empty text.
        if (fieldStates[i].changed) {
            body.*field.body = fields[i]->Text();
        }
    }
    return body.ToJson();
}

void CodeDialogBox::SaveCode() {
    assert(codeChanges != nullptr && "the builder wires the editor to the code service");
    // Body and code text are taken now, because the administrator can go on typing before the
    // service answers and Saved needs the text that was sent.
    std::string body = CreateRequestBody();
    std::string codeText = Field(common::CodeFieldId::Code)->Text();
    if (isNewCode) {
        codeChanges->PostShiftCode(std::move(body), [this, codeText] { Saved(nullptr, codeText); });
        return;
    }
    const std::string* id = ContextID();
    if (id == nullptr) {
        return;
    }
    log_->Print("Context shift code ID is: " + *id);
    // The callback shares ownership of the edited record. That keeps it alive when the refreshed
    // list drops it, and lets Saved recognise by pointer whether the editor is still on it.
    codeChanges->PatchShiftCode(std::move(body), *id,
                                [this, edited = contextShiftCode, codeText] { Saved(edited, codeText); });
}

void CodeDialogBox::Saved(const std::shared_ptr<const ShiftCode>& saved, const std::string& savedCodeText) {
    if (notice != nullptr) {
        notice->Show(std::string(kSavedNotice));
    }
    // Only an editor still open on the saved code follows it; one opened on another code since, or
    // closed, is left alone.
    const bool stillOpen =
        adminDialogToggle->ActiveSelf() && !Tweening(kAdminDialogShowTween, kAdminDialogHideTween);
    // A null record stands for a new code, which matches as long as the editor is still in
    // new-code mode; an edited one must be the very record that is open.
    const bool sameCode = saved == nullptr ? isNewCode : contextShiftCode == saved;
    if (!stillOpen || !sameCode) {
        return;
    }
    // The id is preferred because a patch may have changed the code text itself. A new code has no
    // id here yet, so it is found by the text that was sent.
    const std::shared_ptr<const ShiftCode> listed =
        Listed(saved != nullptr && saved->ID() ? &*saved->ID() : nullptr, savedCodeText);
    if (listed == nullptr) {
        // The list could not be fetched: the fields hold what was sent.
        for (std::size_t i = 0; i < common::kCodeFieldCount; ++i) {
            fieldStates[i].original = fields[i]->Text();
        }
        ValidateSaveButton();
        return;
    }
    // A new code becomes the code it now is on the service: the next save patches it.
    contextShiftCode = listed;
    isNewCode = false;
    // Loading from the listed record rather than from the inputs shows the texts as the service
    // now holds them and makes them the new baseline.
    LoadEditor(*listed);
    adminDeleteButton->SetInteractable(true);
}

std::shared_ptr<const ShiftCode> CodeDialogBox::Listed(const std::string* id,
                                                       const std::string& codeText) const {
    for (const auto& code : host->ListedCodes()) {
        // Compares by one key only: with an id, a listed code lacking one never matches, even if
        // its text is the same. The first match wins.
        if (id != nullptr ? code->ID() == *id : code->Code() == codeText) {
            return code;
        }
    }
    return nullptr;
}

void CodeDialogBox::DeleteCode() {
    assert(codeChanges != nullptr && alerts != nullptr && "the builder wires the editor to the code service");
    const std::string* id = ContextID();
    if (id == nullptr) {
        return;
    }
    AlertContent confirm;
    confirm.title = "Delete " + contextShiftCode->Code() + "?";
    confirm.body = "The code disappears from the list of every user.";
    // The id is copied into the handler, because the pointer from ContextID reaches into a record
    // that the dialog may have let go by the time the button is pressed.
    confirm.ok = AlertButton{"DELETE", [this, id = *id](Alert& alert) {
                                 alert.Hide();
                                 codeChanges->DeleteShiftCode(
                                     id, [this, deleted = contextShiftCode] { Deleted(deleted); });
                             }};
    confirm.no = AlertButton{"CANCEL", [](Alert& alert) { alert.Hide(); }};
    confirm.height = 900;
    alerts->ShowAlert(std::move(confirm));
}

void CodeDialogBox::Deleted(const std::shared_ptr<const ShiftCode>& deleted) {
    if (notice != nullptr) {
        notice->Show(std::string(kDeletedNotice));
    }
    // The second test is needed because opening the editor for a new code leaves the old record in
    // place; the pointer alone would close an editor now being filled for another code.
    if (contextShiftCode == deleted && !isNewCode) {
        HideAdminDialog();
    }
}

const std::string* CodeDialogBox::ContextID() const {
    if (contextShiftCode == nullptr || !contextShiftCode->ID() || contextShiftCode->ID()->empty()) {
        // A code the service sent without an id cannot be addressed; a request would reach the
        // whole collection instead.
        log_->Warn("The code has no id on the code service; nothing was sent");
        return nullptr;
    }
    // Points into the current record, so it holds only until contextShiftCode is replaced; callers
    // copy the text for anything that runs later.
    return &*contextShiftCode->ID();
}

// --- Push dialog ------------------------------------------------------------------------

void CodeDialogBox::ShowAdminNotificationDialog() {
    if (dropdown == nullptr) {
        return;
    }
    adminNotificationDialogToggle->SetActive(true);
    codeDialogToggle->SetActive(false);
    // Set without notifying, so DropdownChanged does not run; that is why the colour and the Send
    // button are put into their nothing-chosen state by hand here.
    dropdown->SetValueWithoutNotify(0);
    SetBackground(dropdown->GetGameObject(), settings.fieldInvalidColor);
    tweens_->ScaleTo(*adminNotificationDialogPanel, kShownScale, settings.tweenDuration)
        .SetId(std::string(kAdminNotificationShowTween));
    adminSendButton->SetInteractable(false);
}

void CodeDialogBox::ConfirmNotification() {
    if (notificationAPI != nullptr) {
        notificationAPI->ConfirmNotification();
    }
}

void CodeDialogBox::DropdownChanged(int value) {
    // Entry 0 chooses none.
    static const std::vector<common::PushTopic> kTopics = common::PushDialogTopics();
    // Entries are shifted by one against the topics: with five topics, value 1 picks index 0 and
    // value 5 picks index 4, while 0 and 6 fall through and disable Send.
    if (value >= 1 && value <= static_cast<int>(kTopics.size())) {
        notificationAPI->SetTopic(std::string(kTopics[static_cast<std::size_t>(value) - 1].name));
        adminSendButton->SetInteractable(true);
        SetBackground(dropdown->GetGameObject(), settings.fieldValidColor);
        return;
    }
    adminSendButton->SetInteractable(false);
    SetBackground(dropdown->GetGameObject(), settings.fieldInvalidColor);
}

void CodeDialogBox::ShowMarkButtons(const ShiftCode& code) {
    const bool used = savedData->IsUsed(code.Code());
    // Exactly one of the two is active afterwards; the builder puts both in the same place, so
    // they look like one button that changes its caption.
    markUnusedButton->SetActive(used);
    markUsedButton->SetActive(!used);
}

bool CodeDialogBox::Tweening(std::string_view showId, std::string_view hideId) const {
    // Each caller passes its own dialog's pair of ids, so one dialog in motion does not block the
    // hiding of another.
    return tweens_->IsTweening(showId) || tweens_->IsTweening(hideId);
}

void CodeDialogBox::HidePanel(engine::GameObject& panel, engine::GameObject& root, std::string_view hideId) {
    // The root stays active until the tween completes, otherwise the panel would vanish at once
    // instead of shrinking. The callback refers to the root, which must therefore outlive the
    // tween.
    tweens_->ScaleTo(panel, kHiddenScale, settings.tweenDuration)
        .SetId(std::string(hideId))
        .OnComplete([&root] { root.SetActive(false); });
}

}  // namespace kf
