#include "CodeDialogBox.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "app/app/AppManager.h"
#include "app/model/Log.h"
#include "app/model/SavedData.h"
#include "engine/core/GameObject.h"
#include "engine/core/TweenManager.h"
#include "engine/ui/Label.h"
#include "platform/Clipboard.h"

namespace kf {
namespace {

constexpr engine::Vec3 kShownScale{1, 1, 1};
constexpr engine::Vec3 kHiddenScale{0, 0, 0};

bool Holds(const std::vector<std::string>& codes, const std::string& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

void CodeDialogBox::Awake() {
    savedData = &Service<SavedData>();
    tweens_ = &Service<engine::TweenManager>();
    clipboard_ = &Service<platform::Clipboard>();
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
    if (appManager->adminMode) {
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
    MarkUsed();
    if (kf::Status copied = clipboard_->SetText(contextShiftCode->Code()); !copied) {
        log_->Warn("Unable to copy the code: " + copied.error());
    }
    appManager->OpenRedeemSite();
    HideCodeDialog();
}

void CodeDialogBox::SetCodeUsed() {
    if (ActionsAccepted()) {
        MarkUsed();
    }
}

void CodeDialogBox::SetCodeUnused() {
    if (ActionsAccepted()) {
        MarkUnused();
    }
}

bool CodeDialogBox::ActionsAccepted() const {
    return contextShiftCode != nullptr && !Tweening(kCodeDialogShowTween, kCodeDialogHideTween);
}

void CodeDialogBox::MarkUsed() {
    if (Holds(savedData->usedCodes, contextShiftCode->Code())) {
        return;
    }
    savedData->usedCodes.push_back(contextShiftCode->Code());
    MarkChanged();
}

void CodeDialogBox::MarkUnused() {
    auto& used = savedData->usedCodes;
    auto first = std::find(used.begin(), used.end(), contextShiftCode->Code());
    if (first == used.end()) {
        return;
    }
    used.erase(first);
    MarkChanged();
}

void CodeDialogBox::MarkChanged() {
    appManager->DisplayShiftCodes();
    HideCodeDialog();
    savedData->markClicks += 1;
    appManager->SaveData();
    CountMarkTowardsAdvert();
}

void CodeDialogBox::CountMarkTowardsAdvert() {}

void CodeDialogBox::ShowEditCodeDialog() {}

void CodeDialogBox::ShowMarkButtons(const ShiftCode& code) {
    const bool used = Holds(savedData->usedCodes, code.Code());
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
