#include "app/screen/CodeListView.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/screen/AdminRowButton.h"
#include "app/screen/PlaceholderSetter.h"
#include "engine/core/Scene.h"

namespace kf {

void CodeListFollower::Update() {
    if (view != nullptr) {
        view->FollowScroll();
    }
}

CodeListView::CodeListView(engine::GameObject& shiftCodesScrollContent, CodeListTemplates templates,
                           CodeListLayout layout, CodeListHost& host)
    : scene_(shiftCodesScrollContent.GetScene()),
      content_(shiftCodesScrollContent),
      templates_(std::move(templates)),
      layout_(layout),
      host_(host) {
    CodeListFollower& follower = content_.AddComponent<CodeListFollower>();
    follower.view = this;
    follower_ = follower;
}

CodeListView::~CodeListView() {
    if (CodeListFollower* follower = follower_.Get()) {
        follower->view = nullptr;
    }
}

void CodeListView::DisplayShiftCodes(const ShiftCodeList& shiftCodes) {
    engine::RectTransform& contentRect = content_.GetTransform();
    contentRect.SetOffsetMin({0, contentRect.OffsetMin().y});
    contentRect.SetOffsetMax({0, contentRect.OffsetMax().y});

    // One lookup table per rebuild: the used list only grows, and is read once per code.
    const SavedData& saved = host_.Saved();
    const std::unordered_set<std::string_view> usedCodes = saved.UsedSet();
    const common::DateTime now = host_.Now();
    entries_.clear();
    nextExpiry_ = common::MaxDateTime();
    for (const auto& code : shiftCodes) {
        const bool used = usedCodes.contains(code->Code());
        if (!saved.showUsedSwitch && used) {
            continue;
        }
        const bool expired = code->Expired(now);
        if (!saved.showExpiredSwitch && expired) {
            continue;
        }
        if (!expired) {
            nextExpiry_ = std::min(nextExpiry_, code->ExpiryDateTime());
        }
        entries_.push_back({code, used ? UsedMark::Used : UsedMark::Unused});
    }

    // The administrator rows and the code rows of the last build are set up again for this one:
    // that costs a fraction of making them anew, and their labels keep the layouts whose text
    // stays. The placeholder fills its text once, so it is always made anew. Rows not needed go
    // at the end of the frame.
    const float spacing = static_cast<float>(layout_.codeSpacing);
    float y = -spacing;
    std::size_t count = 0;
    const auto placeAdmin = [&](const engine::Template& recipe, engine::GameObject*& row) {
        row = &PlaceRow(recipe, y, row);
        const float height = row->GetTransform().Size().y;
        y -= height + spacing;
        heightOfCodePanel_ = height + spacing;
        ++count;
    };
    if (host_.ListAdminMode() == AdminMode::On) {
        placeAdmin(templates_.sendNotificationsPlaceholderPrefab, sendNotificationsRow_);
        placeAdmin(templates_.newShiftCodePlaceholderPrefab, newCodeRow_);
    } else {
        Drop(sendNotificationsRow_);
        Drop(newCodeRow_);
    }
    codesTop_ = y;
    Drop(placeholderRow_);
    BindCodeRows(WantedSpan(), Rebind::All);
    // The first rebuild learns the rows' height from the first row it makes.
    if (const Span wanted = WantedSpan(); wanted != bound_) {
        BindCodeRows(wanted, Rebind::Moved);
    }
    if (!entries_.empty()) {
        heightOfCodePanel_ = codeRowHeight_ + spacing;
        count += entries_.size();
    } else if (count == 0) {
        placeholderRow_ = &PlaceRow(templates_.shiftCodePlaceholderPrefab, y);
        heightOfCodePanel_ = placeholderRow_->GetTransform().Size().y + spacing;
        count = 1;
    }
    rowCount_ = count;

    const float height = spacing + heightOfCodePanel_ * static_cast<float>(count) +
                         static_cast<float>(layout_.extraScrollHeight);
    contentRect.SetSizeDelta({0, height});
}

void CodeListView::FollowScroll() {
    if (nextExpiry_ < host_.Now()) {
        host_.DisplayShiftCodes();
        return;
    }
    if (const Span wanted = WantedSpan(); wanted != bound_) {
        BindCodeRows(wanted, Rebind::Moved);
    }
}

CodeListView::Span CodeListView::WantedSpan() const {
    const std::size_t count = entries_.size();
    if (count == 0) {
        return {};
    }
    if (codeRowHeight_ <= 0) {
        return {0, 1};
    }
    // Where the viewport lies on the content, as depths below the content's top.
    const engine::GameObject* viewport = content_.GetParent();
    const engine::Rect view = viewport != nullptr ? viewport->GetTransform().LocalRect() : engine::Rect{};
    const double contentTop = content_.GetTransform().LocalPosition().y;
    const double viewTop = contentTop - (view.y + view.height);
    // Half a viewport more on either side: a fling or a drag moves less than that in one frame,
    // so a row is ready before it comes into view.
    const double margin = view.height / 2.0;
    const double top = viewTop - margin;
    const double bottom = viewTop + view.height + margin;

    const double pitch = codeRowHeight_ + layout_.codeSpacing;
    const double start = -codesTop_;
    const auto index = [count](double position) {
        return static_cast<std::size_t>(std::clamp(position, 0.0, static_cast<double>(count)));
    };
    // Row i covers depths [start + i * pitch, start + i * pitch + height].
    std::size_t first = index(std::floor((top - start - codeRowHeight_) / pitch) + 1);
    std::size_t last = index(std::ceil((bottom - start) / pitch));
    // Scrolled past the end (the list just got shorter): the last row, to spring back to.
    first = std::min(first, count - 1);
    last = std::max(last, first + 1);
    return {first, last};
}

void CodeListView::BindCodeRows(Span span, Rebind rebind) {
    const auto keeps = [&](std::size_t index) {
        return rebind == Rebind::Moved && index >= bound_.first && index < bound_.last;
    };
    std::vector<engine::GameObject*> free;
    for (std::size_t i = bound_.first; i < bound_.last; ++i) {
        if (!(keeps(i) && i >= span.first && i < span.last)) {
            free.push_back(codeRows_[i - bound_.first]);
        }
    }
    std::reverse(free.begin(), free.end());  // taken from the back: reused in their order

    std::deque<engine::GameObject*> rows;
    bool moved = rebind == Rebind::All;
    for (std::size_t i = span.first; i < span.last; ++i) {
        if (keeps(i)) {
            rows.push_back(codeRows_[i - bound_.first]);
            continue;
        }
        engine::GameObject* reuse = nullptr;
        if (!free.empty()) {
            reuse = free.back();
            free.pop_back();
        }
        engine::GameObject& row = PlaceRow(templates_.shiftCodePanelPrefab, CodeRowTop(i), reuse);
        if (codeRowHeight_ <= 0) {
            codeRowHeight_ = row.GetTransform().Size().y;  // the first row: index 0, at the top
        }
        SetUpCodeRow(row, i);
        rows.push_back(&row);
        moved = true;
    }
    for (engine::GameObject* row : free) {
        scene_.Destroy(*row);
    }
    // Children stay in list order, after the administrator rows: the dump and hit tests read
    // them top down.
    if (moved) {
        for (engine::GameObject* row : rows) {
            row->SetAsLastSibling();
        }
    }
    codeRows_ = std::move(rows);
    bound_ = codeRows_.empty() ? Span{} : span;
}

void CodeListView::SetUpCodeRow(engine::GameObject& row, std::size_t index) {
    if (auto* setter = row.GetComponent<ShiftCodePanelSetter>()) {
        setter->SetShiftCode(entries_[index].code, entries_[index].mark);
    }
}

float CodeListView::CodeRowTop(std::size_t index) const {
    const float pitch = codeRowHeight_ + static_cast<float>(layout_.codeSpacing);
    return codesTop_ - pitch * static_cast<float>(index);
}

engine::GameObject& CodeListView::PlaceRow(const engine::Template& recipe, float y,
                                           engine::GameObject* reuse) {
    engine::GameObject& row = reuse != nullptr ? *reuse : GiveHost(scene_.Instantiate(recipe, content_));
    engine::RectTransform& rect = row.GetTransform();
    rect.SetAnchors({0, 1}, {1, 1});
    rect.SetPivot({0.5f, 1});
    rect.SetOffsetMin({0, rect.OffsetMin().y});
    rect.SetOffsetMax({0, rect.OffsetMax().y});
    rect.SetLocalPosition({0, y, 0});
    rect.SetLocalScale(engine::Vec3::One());
    return row;
}

// A new row's reference to the list's host; a row set up again keeps the one it has.
engine::GameObject& CodeListView::GiveHost(engine::GameObject& row) {
    if (auto* code = row.GetComponent<ShiftCodePanelSetter>()) {
        code->host = &host_;
    } else if (auto* placeholder = row.GetComponent<PlaceholderSetter>()) {
        placeholder->host = &host_;
    } else if (auto* admin = row.GetComponent<AdminRowButton>()) {
        admin->host = &host_;
    }
    return row;
}

void CodeListView::Drop(engine::GameObject*& row) {
    if (row != nullptr) {
        scene_.Destroy(*row);
        row = nullptr;
    }
}

}  // namespace kf
