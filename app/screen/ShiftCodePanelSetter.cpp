/*
 * Shows one code in a row of labels and keeps the countdown and colour current. SetShiftCode fills
 * the labels and stores the used and expired flags; Update then compares the stored flag with the
 * clock each frame and either asks the host for a rebuild or refreshes the time. A row without a
 * host or a code does nothing in either place.
 */
#include "app/screen/ShiftCodePanelSetter.h"

#include <algorithm>

#include "app/screen/CodeRowTexts.h"
#include "engine/core/GameObject.h"

namespace kf {

void ShiftCodePanelSetter::Awake() {
    // Read before a code overwrites the label, since a reused row would otherwise show the
    // previous code's game.
    if (gameText != nullptr) {
        templateGameText = gameText->Text();
    }
}

void ShiftCodePanelSetter::SetShiftCode(std::shared_ptr<const ShiftCode> code) {
    if (host == nullptr || code == nullptr) {
        SetShiftCode(std::move(code), UsedMark::Unused);
        return;
    }
    // The lookup needs the code, so it has to come before the pointer is moved away.
    const bool marked = host->Saved().IsUsed(code->Code());
    SetShiftCode(std::move(code), marked ? UsedMark::Used : UsedMark::Unused);
}

void ShiftCodePanelSetter::SetShiftCode(std::shared_ptr<const ShiftCode> code, UsedMark mark) {
    shiftCode = std::move(code);
    if (host == nullptr || shiftCode == nullptr) {
        return;
    }
    const common::DateTime now = host->Now();
    used = mark == UsedMark::Used;
    expired = shiftCode->Expired(now);

    codeText->SetText(shiftCode->Code());
    rewardText->SetText(shiftCode->Reward());
    platformText->SetText("Platform: " + shiftCode->Platform());
    // Every row says its game: the list mixes them.
    if (auto label = GameLabel(shiftCode->Game())) {
        gameText->SetText(std::move(*label));
    } else {
        gameText->SetText(templateGameText);
    }
    discoveryText->SetText(shiftCode->DiscoveryString());
    expiryText->SetText("Expiry: " + shiftCode->ExpiryString());
    statusText->SetText(shiftCode->CodeStatus(now));
    // An expired code has no time left to head.
    neverExpiresText->GetGameObject().SetActive(!expired);

    // Only the used colour is set here; for an unused code ShowTimeRemaining sets it below. The
    // font style is reset because the row may have shown a used code before.
    if (used) {
        codeText->SetColor(usedCodeColor);
        codeText->SetFontStyle(engine::FontStyle::Strikethrough);
    } else {
        codeText->SetFontStyle(engine::FontStyle::Normal);
    }
    // No countdown yields -1, so the text is made afresh for the new code.
    shownSeconds = -1;
    // Rows are set up repeatedly; a second listener would count each tap twice.
    if (!listening && button != nullptr) {
        button->onClick.AddListener([this] { ButtonClicked(); });
        listening = true;
    }
    ShowTimeRemaining(now);
}

void ShiftCodePanelSetter::Update() {
    // A row already on its way out (the list was rebuilt earlier in this frame) must not ask for
    // another rebuild.
    if (host == nullptr || shiftCode == nullptr || GetGameObject().IsBeingDestroyed()) {
        return;
    }
    const common::DateTime now = host->Now();
    if (!expired && shiftCode->Expired(now)) {
        host->DisplayShiftCodes();
        return;
    }
    ShowTimeRemaining(now);
}

void ShiftCodePanelSetter::ShowTimeRemaining(common::DateTime now) {
    const common::TimeSpan remaining = shiftCode->TimeRemainingDateTime(now);
    // The cast truncates towards zero, so 0.4 s left and 0.4 s past would both give 0. The
    // separate value -2 makes the text change when the time runs out.
    const std::int64_t seconds = remaining < common::TimeSpan::zero()
                                     ? -2
                                     : std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
    if (seconds != shownSeconds) {
        timeRemainingText->SetText(shiftCode->TimeRemainingString(now));
        shownSeconds = seconds;
    }
    if (!used) {
        codeText->SetColor(gradient.Evaluate(GradientPosition(remaining)));
    }
}

void ShiftCodePanelSetter::ButtonClicked() {
    if (host == nullptr || shiftCode == nullptr) {
        return;
    }
    host->PlayClickSound();
    host->ShowCodeDialog(shiftCode);
    if (!showAdOnClick) {
        return;
    }
    SavedData& saved = host->Saved();
    SavedData::Count(saved.currentCodeClicks);
    host->SaveData();
    if (InterstitialRequests* ads = host->Ads()) {
        const int threshold = ads->ClicksToTriggerAd();
        // A threshold of zero or less turns the advert off. With a threshold of 3, the third
        // counted tap resets the count and requests the advert.
        if (threshold > 0 && saved.currentCodeClicks >= threshold) {
            saved.currentCodeClicks = 0;  // reaches the file with the next save
            ads->DisplayVideoAdAfterSec(0);
        }
    }
}

}  // namespace kf
