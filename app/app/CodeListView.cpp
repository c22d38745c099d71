/*
 * Rebuilds the scrolled code list from scratch, filtering the codes by the saved switches. The
 * constructor publishes the host as a scene service and the destructor takes it back.
 * DisplayShiftCodes reads the saved state, administrator mode and clock from that host, and
 * PlaceRow moves a shared y cursor down row by row and records the row step from which the content
 * height is computed.
 */
#include "app/app/CodeListView.h"

#include <algorithm>

#include "app/app/ShiftCodePanelSetter.h"
#include "engine/core/Scene.h"

namespace kf {

CodeListView::CodeListView(engine::GameObject& shiftCodesScrollContent, CodeListTemplates templates,
                           CodeListLayout layout, CodeListHost& host)
    : scene_(shiftCodesScrollContent.GetScene()),
      content_(shiftCodesScrollContent),
      templates_(std::move(templates)),
      layout_(layout),
      host_(host) {
    scene_.GetServices().Provide(host_);
}

// The content may already be gone (a scene tears its objects down in tree order); the scene is not.
CodeListView::~CodeListView() {
    engine::Services& services = scene_.GetServices();
    // Only the view's own host is withdrawn; if a different one has been provided since, it stays
    // in place.
    if (services.Find<CodeListHost>() == &host_) {
        services.Withdraw<CodeListHost>();
    }
}

void CodeListView::DisplayShiftCodes(const ShiftCodeList& shiftCodes) {
    engine::RectTransform& contentRect = content_.GetTransform();
    contentRect.SetOffsetMin({0, contentRect.OffsetMin().y});
    contentRect.SetOffsetMax({0, contentRect.OffsetMax().y});

    // Old rows go at the end of the frame; until then they stay children, so skip them when
    // counting or when a second rebuild runs in the same frame.
    for (std::size_t i = 0; i < content_.ChildCount(); ++i) {
        scene_.Destroy(content_.GetChild(i));
    }

    const SavedData& saved = *host_.savedData;
    float y = -static_cast<float>(layout_.codeSpacing);
    std::size_t count = 0;
    // These two count as rows, so in administrator mode the placeholder stays away even when no
    // code passes the switches.
    if (host_.adminMode() == AdminMode::On) {
        PlaceRow(templates_.sendNotificationsPlaceholderPrefab, y);
        PlaceRow(templates_.newShiftCodePlaceholderPrefab, y);
        count = 2;
    }
    // Read once, so one rebuild judges its codes against a single moment.
    const DateTime now = host_.now();
    for (const auto& code : shiftCodes) {
        // A code that is both used and expired needs both switches on to appear.
        if (!saved.showUsedSwitch && std::find(saved.usedCodes.begin(), saved.usedCodes.end(),
                                               code->Code()) != saved.usedCodes.end()) {
            continue;
        }
        if (!saved.showExpiredSwitch && code->Expired(now)) {
            continue;
        }
        engine::GameObject& row = PlaceRow(templates_.shiftCodePanelPrefab, y);
        if (auto* setter = row.GetComponent<ShiftCodePanelSetter>()) {
            setter->SetShiftCode(code);
        }
        ++count;
    }
    if (count == 0) {
        PlaceRow(templates_.shiftCodePlaceholderPrefab, y);
        count = 1;
    }
    rowCount_ = count;

    // With spacing 10, three rows 200 high and 50 extra, this is 10 + 210 * 3 + 50 = 690. The step
    // is that of the last row placed, so the sum relies on the row templates sharing one height.
    const float height = static_cast<float>(layout_.codeSpacing) +
                         heightOfCodePanel_ * static_cast<float>(count) +
                         static_cast<float>(layout_.extraScrollHeight);
    contentRect.SetSizeDelta({0, height});
}

engine::GameObject& CodeListView::PlaceRow(const engine::Template& recipe, float& y) {
    engine::GameObject& row = scene_.Instantiate(recipe, content_);
    engine::RectTransform& rect = row.GetTransform();
    const float rowHeight = rect.Size().y;
    heightOfCodePanel_ = rowHeight + static_cast<float>(layout_.codeSpacing);
    rect.SetAnchors({0, 1}, {1, 1});
    rect.SetPivot({0.5f, 1});
    rect.SetOffsetMin({0, rect.OffsetMin().y});
    rect.SetOffsetMax({0, rect.OffsetMax().y});
    // Comes after the offsets, which also move the row. y is measured from the content's top edge:
    // with the same numbers the rows start at -10, -220 and -430.
    rect.SetLocalPosition({0, y, 0});
    y -= rowHeight + static_cast<float>(layout_.codeSpacing);
    rect.SetLocalScale(engine::Vec3::One());
    return row;
}

}  // namespace kf
