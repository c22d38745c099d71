#include "app/screen/CodeListView.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/screen/AddShiftCode.h"
#include "app/screen/PlaceholderSetter.h"
#include "app/screen/SendNotificationsRow.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "engine/core/Scene.h"

namespace kf {

CodeListView::CodeListView(engine::GameObject& shiftCodesScrollContent, CodeListTemplates templates,
                           CodeListLayout layout, CodeListHost& host)
    : scene_(shiftCodesScrollContent.GetScene()),
      content_(shiftCodesScrollContent),
      templates_(std::move(templates)),
      layout_(layout),
      host_(host) {}

void CodeListView::DisplayShiftCodes(const ShiftCodeList& shiftCodes) {
    engine::RectTransform& contentRect = content_.GetTransform();
    contentRect.SetOffsetMin({0, contentRect.OffsetMin().y});
    contentRect.SetOffsetMax({0, contentRect.OffsetMax().y});

    // The rows of the last build are set up again for this one, kind by kind and in order: that
    // costs a fraction of making them anew, and their labels keep the layouts whose text stays.
    // The placeholder fills its text once, so it is always made anew. Rows not needed go at the
    // end of the frame (until then they stay children, marked).
    spare_.Collect(content_, scene_);
    const SavedData& saved = host_.Saved();
    float y = -static_cast<float>(layout_.codeSpacing);
    std::size_t count = 0;
    appended_ = false;
    if (host_.ListAdminMode() == AdminMode::On) {
        PlaceRow(templates_.sendNotificationsPlaceholderPrefab, y, spare_.sendNotifications.Take());
        PlaceRow(templates_.newShiftCodePlaceholderPrefab, y, spare_.newCode.Take());
        count = 2;
    }
    // One lookup table per rebuild: the used list only grows, and is read once per code.
    const std::unordered_set<std::string_view> usedCodes = saved.UsedSet();
    const DateTime now = host_.Now();
    for (const auto& code : shiftCodes) {
        const bool used = usedCodes.contains(code->Code());
        if (!saved.showUsedSwitch && used) {
            continue;
        }
        if (!saved.showExpiredSwitch && code->Expired(now)) {
            continue;
        }
        engine::GameObject& row = PlaceRow(templates_.shiftCodePanelPrefab, y, spare_.codeRows.Take());
        if (auto* setter = row.GetComponent<ShiftCodePanelSetter>()) {
            setter->SetShiftCode(code, used ? UsedMark::Used : UsedMark::Unused);
        }
        ++count;
    }
    spare_.DestroyRest(scene_);
    if (count == 0) {
        PlaceRow(templates_.shiftCodePlaceholderPrefab, y);
        count = 1;
    }
    rowCount_ = count;

    const float height = static_cast<float>(layout_.codeSpacing) +
                         heightOfCodePanel_ * static_cast<float>(count) +
                         static_cast<float>(layout_.extraScrollHeight);
    contentRect.SetSizeDelta({0, height});
}

engine::GameObject& CodeListView::PlaceRow(const engine::Template& recipe, float& y,
                                           engine::GameObject* reuse) {
    // Children stay in list order. Rows set up again keep their order among themselves, so one
    // moves only when a new row went to the end before it (the administrator rows, once).
    if (reuse != nullptr && appended_) {
        reuse->SetAsLastSibling();
    }
    if (reuse == nullptr) {
        appended_ = true;
    }
    engine::GameObject& row = reuse != nullptr ? *reuse : GiveHost(scene_.Instantiate(recipe, content_));
    engine::RectTransform& rect = row.GetTransform();
    const float rowHeight = rect.Size().y;
    heightOfCodePanel_ = rowHeight + static_cast<float>(layout_.codeSpacing);
    rect.SetAnchors({0, 1}, {1, 1});
    rect.SetPivot({0.5f, 1});
    rect.SetOffsetMin({0, rect.OffsetMin().y});
    rect.SetOffsetMax({0, rect.OffsetMax().y});
    rect.SetLocalPosition({0, y, 0});
    y -= rowHeight + static_cast<float>(layout_.codeSpacing);
    rect.SetLocalScale(engine::Vec3::One());
    return row;
}

// A new row's reference to the list's host; a row set up again keeps the one it has.
engine::GameObject& CodeListView::GiveHost(engine::GameObject& row) {
    if (auto* code = row.GetComponent<ShiftCodePanelSetter>()) {
        code->host = &host_;
    } else if (auto* placeholder = row.GetComponent<PlaceholderSetter>()) {
        placeholder->host = &host_;
    } else if (auto* newCode = row.GetComponent<AddShiftCode>()) {
        newCode->host = &host_;
    } else if (auto* send = row.GetComponent<SendNotificationsRow>()) {
        send->host = &host_;
    }
    return row;
}

engine::GameObject* CodeListView::Spare::Take() {
    return next < rows.size() ? rows[next++] : nullptr;
}

void CodeListView::SpareRows::Collect(engine::GameObject& content, engine::Scene& scene) {
    for (std::size_t i = 0; i < content.ChildCount(); ++i) {
        engine::GameObject& child = content.GetChild(i);
        if (child.IsBeingDestroyed()) {
            continue;
        }
        if (child.GetComponent<ShiftCodePanelSetter>() != nullptr) {
            codeRows.rows.push_back(&child);
        } else if (child.GetComponent<SendNotificationsRow>() != nullptr) {
            sendNotifications.rows.push_back(&child);
        } else if (child.GetComponent<AddShiftCode>() != nullptr) {
            newCode.rows.push_back(&child);
        } else {
            scene.Destroy(child);
        }
    }
}

void CodeListView::SpareRows::DestroyRest(engine::Scene& scene) {
    for (Spare* kind : {&sendNotifications, &newCode, &codeRows}) {
        for (std::size_t i = kind->next; i < kind->rows.size(); ++i) {
            scene.Destroy(*kind->rows[i]);
        }
        *kind = Spare{};
    }
}

}  // namespace kf
