#pragma once
// The component of a code row: fills the row's labels from one code, keeps its countdown and code
// colour current every frame, rebuilds the list when the code expires while shown, and opens the
// code dialog on a tap (counting the tap towards an advert). Made by the row template, set up by
// the list view; lives until the next rebuild. Main thread only.
#include <cstdint>
#include <memory>

#include "app/app/CodeListHost.h"
#include "app/model/ShiftCode.h"
#include "app/ui/ColorGradient.h"
#include "engine/core/Component.h"
#include "engine/gfx/Color.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"

namespace kf {

class ShiftCodePanelSetter : public engine::Component {
public:
    // Finds the list's host, keeps `shiftCode` and shows it. Called once, right after the row was
    // placed under the list's content.
    void SetShiftCode(std::shared_ptr<ShiftCode> shiftCode);
    // A tap on the row.
    void ButtonClicked();

    const std::shared_ptr<ShiftCode>& Code() const { return shiftCode; }
    bool Used() const { return used; }
    bool Expired() const { return expired; }

    // Set by the template.
    engine::Label* neverExpiresText = nullptr;  // a caption the code does not change
    engine::Label* codeText = nullptr;
    engine::Label* rewardText = nullptr;
    engine::Label* platformText = nullptr;
    engine::Label* gameText = nullptr;
    engine::Label* discoveryText = nullptr;
    engine::Label* expiryText = nullptr;
    engine::Label* statusText = nullptr;
    engine::Label* timeRemainingText = nullptr;
    engine::Button* button = nullptr;
    ColorGradient gradient;  // code colour by days left
    engine::Color usedCodeColor = engine::Color::Rgb(128, 128, 128);
    bool showAdOnClick = false;

protected:
    void Update() override;

private:
    void ShowTimeRemaining(DateTime now);

    CodeListHost* host = nullptr;
    std::shared_ptr<ShiftCode> shiftCode;
    bool used = false;     // marked used at set-up
    bool expired = false;  // expired at set-up
    // The countdown text is made again only when the whole seconds it shows change.
    std::int64_t shownSeconds = -1;
    bool listening = false;
};

}  // namespace kf
