#pragma once
// The component of a code row: fills the row's labels from one code, keeps its countdown and code
// colour current every frame, rebuilds the list when the code expires while shown, and opens the
// code dialog on a tap (counting the tap towards an advert). Made by the row template, set up by
// the list view, and set up again for another code when the list is rebuilt. Main thread only.
#include <cstdint>
#include <memory>

#include "app/model/ShiftCode.h"
#include "app/screen/CodeListHost.h"
#include "app/ui/ColorGradient.h"
#include "engine/core/Component.h"
#include "engine/gfx/Color.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"

namespace kf {

// Whether the saved data marks a code used, when the caller has already looked it up.
enum class UsedMark { Used, Unused };

class ShiftCodePanelSetter : public engine::Component {
public:
    // Keeps `shiftCode` and shows it, with its used mark from the host's saved data. Called right after the
    // row was placed under the list's content, by every rebuild that shows the row.
    void SetShiftCode(std::shared_ptr<const ShiftCode> shiftCode);
    // The same with the used mark looked up by the caller.
    void SetShiftCode(std::shared_ptr<const ShiftCode> shiftCode, UsedMark mark);
    // A tap on the row.
    void ButtonClicked();

    const std::shared_ptr<const ShiftCode>& Code() const { return shiftCode; }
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
    CodeListHost* host = nullptr;  // set by the list view when it places the row

protected:
    void Awake() override;
    void Update() override;

private:
    void ShowTimeRemaining(common::DateTime now);

    std::shared_ptr<const ShiftCode> shiftCode;
    bool used = false;             // marked used at set-up
    bool expired = false;          // expired at set-up
    std::string templateGameText;  // what the game label says for a game without a short label
    // The countdown text is made again only when the whole seconds it shows change.
    std::int64_t shownSeconds = -1;
    bool listening = false;
};

}  // namespace kf
