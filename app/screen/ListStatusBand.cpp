/*
 * Show is cheap to call every frame, as it touches the label or the layout only on a change; Lay
 * sets band, list area, text and button together.
 */
#include "app/screen/ListStatusBand.h"

#include <cassert>

#include "app/ui/ScreenParts.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Label.h"

namespace kf {

void ListStatusBand::Awake() {
    assert(text != nullptr && retryButton != nullptr && codeArea != nullptr &&
           "the builder sets the band's parts");
    // Called directly because Show would skip it: offered_ already starts as false.
    Lay(false);
}

void ListStatusBand::Show(const std::string& line, Retry retry) {
    if (text->Text() != line) {
        text->SetText(line);
    }
    const bool offered = retry == Retry::Offered;
    if (offered != offered_) {
        Lay(offered);
    }
}

void ListStatusBand::Lay(bool offered) {
    offered_ = offered;
    const float height = offered ? retryHeight : plainHeight;
    parts::TopBand(GetGameObject(), height, top);
    engine::RectTransform& area = codeArea->GetTransform();
    // The offset is negative downwards: top 300 and height 80 give -380, the band's lower edge.
    area.SetOffsetMax({area.OffsetMax().x, -(top + height)});
    // With margin 40 and button width 200, the text keeps 264 clear for the button.
    parts::Stretch(text->GetGameObject(), sideMargin, 0, offered ? sideMargin + retryWidth + 24 : sideMargin,
                   0);
    text->SetAlignment(offered ? engine::HorizontalAlignment::Left : engine::HorizontalAlignment::Center,
                       engine::VerticalAlignment::Middle);
    retryButton->SetActive(offered);
}

}  // namespace kf
