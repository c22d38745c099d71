#include "CodeDialogBox.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "app/dialogs/CodeDialogHost.h"
#include "app/model/Log.h"
#include "app/model/SavedData.h"
#include "app/ui/OpenAddress.h"
#include "engine/core/GameObject.h"
#include "engine/core/TweenManager.h"
#include "engine/ui/Label.h"
#include "platform/Clipboard.h"
#include "platform/UrlOpener.h"

namespace kf {
namespace {

constexpr engine::Vec3 kShownScale{1, 1, 1};
constexpr engine::Vec3 kHiddenScale{0, 0, 0};

}  // namespace

void CodeDialogBox::Awake() {
    assert(host != nullptr && savedData != nullptr && codeDialogToggle != nullptr && dialogPanel != nullptr &&
           markUsedButton != nullptr && markUnusedButton != nullptr);
    tweens_ = &Service<engine::TweenManager>();
    clipboard_ = &Service<platform::Clipboard>();
    urlOpener_ = &Service<platform::UrlOpener>();
    log_ = &Service<Log>();
}

void CodeDialogBox::Start() {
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
    if (code == nullptr || Tweening(kCodeDialogShowTween, kCodeDialogHideTween)) {
        return;
    }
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
    ShowMarkButtons(*contextShiftCode);
    currentCode->SetText(contextShiftCode->Code());
    currentReward->SetText(contextShiftCode->Reward());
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
    if (savedData->MarkUsed(contextShiftCode->Code())) {
        MarkChanged();
    }
    if (kf::Status copied = clipboard_->SetText(contextShiftCode->Code()); !copied) {
        log_->Warn("Unable to copy the code: " + copied.error());
    }
    OpenAddress(*urlOpener_, *log_, redemptionUrl);
    HideCodeDialog();
}

void CodeDialogBox::SetCodeUsed() {
    if (ActionsAccepted() && savedData->MarkUsed(contextShiftCode->Code())) {
        MarkChanged();
    }
}

void CodeDialogBox::SetCodeUnused() {
    if (ActionsAccepted() && savedData->MarkUnused(contextShiftCode->Code())) {
        MarkChanged();
    }
}

bool CodeDialogBox::ActionsAccepted() const {
    return contextShiftCode != nullptr && !Tweening(kCodeDialogShowTween, kCodeDialogHideTween);
}

void CodeDialogBox::MarkChanged() {
    host->UsedMarksChanged();
    HideCodeDialog();
    CountMarkTowardsAdvert();
}

void CodeDialogBox::CountMarkTowardsAdvert() {}

void CodeDialogBox::ShowEditCodeDialog() {}

void CodeDialogBox::ShowMarkButtons(const ShiftCode& code) {
    const bool used = savedData->IsUsed(code.Code());
    markUnusedButton->SetActive(used);
    markUsedButton->SetActive(!used);
}

bool CodeDialogBox::Tweening(std::string_view showId, std::string_view hideId) const {
    return tweens_->IsTweening(showId) || tweens_->IsTweening(hideId);
}

void CodeDialogBox::HidePanel(engine::GameObject& panel, engine::GameObject& root, std::string_view hideId) {
    tweens_->ScaleTo(panel, kHiddenScale, settings.tweenDuration)
        .SetId(std::string(hideId))
        .OnComplete([&root] { root.SetActive(false); });
}

}  // namespace kf
