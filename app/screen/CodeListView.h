#pragma once
// The rows of the code list. A rebuild lays the list out top down (administrator rows, one row
// per code that passes the switches, or the placeholder) and sizes the scrolled content to fit,
// but only the code rows within reach of the viewport exist: as the list scrolls, rows that leave
// are set up again for the codes coming into view, so a list of any length costs the same few
// rows. What shows is the same as if every row were built. Owned by the controller, which sorts
// before each rebuild; main thread only.
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "app/model/ShiftCode.h"
#include "app/screen/CodeListHost.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Ref.h"
#include "engine/core/Template.h"

namespace engine {
class Scene;
}

namespace kf {

struct CodeListTemplates {
    engine::Template shiftCodePanelPrefab;                // a code row: ShiftCodePanelSetter
    engine::Template shiftCodePlaceholderPrefab;          // nothing to show: PlaceholderSetter
    engine::Template newShiftCodePlaceholderPrefab;       // administrator: AdminRowButton
    engine::Template sendNotificationsPlaceholderPrefab;  // administrator: NotificationButton
};

struct CodeListLayout {
    int codeSpacing = 0;        // gap above every row, in layout units
    int extraScrollHeight = 0;  // room below the last row
};

class CodeListView;

// Sits on the scrolled content and hands each frame to the list view, so that the rows follow
// the scroll before they run their own frame. Made by the view; main thread only.
class CodeListFollower : public engine::Component {
public:
    CodeListView* view = nullptr;  // cleared by the view when it goes first

protected:
    void Update() override;
};

class CodeListView {
public:
    // `shiftCodesScrollContent` is the scrolled content, a child of the viewport, anchored to the
    // viewport's top with its pivot on its top edge; it must outlive the view. The view gives
    // `host` to every row it places.
    CodeListView(engine::GameObject& shiftCodesScrollContent, CodeListTemplates templates,
                 CodeListLayout layout, CodeListHost& host);
    ~CodeListView();
    CodeListView(const CodeListView&) = delete;
    CodeListView& operator=(const CodeListView&) = delete;

    // Replaces every row. `shiftCodes` is in display order already.
    void DisplayShiftCodes(const ShiftCodeList& shiftCodes);
    // Once per frame, from the content (before the rows' own frame): sets up the rows for where
    // the list is scrolled to now, and rebuilds the list when one of its codes expired, shown on
    // screen or not.
    void FollowScroll();

    // Height of the last row of the list plus the spacing; 0 before the first rebuild.
    float HeightOfCodePanel() const { return heightOfCodePanel_; }
    // Rows of the list as laid out by the last rebuild, administrator rows and placeholder
    // included, whether built or not.
    std::size_t RowCount() const { return rowCount_; }
    // Code rows that exist now: those in and near the viewport.
    std::size_t BuiltCodeRows() const { return codeRows_.size(); }

private:
    struct Entry {
        std::shared_ptr<const ShiftCode> code;
        UsedMark mark = UsedMark::Unused;  // as the saved data said at the rebuild
    };
    // Indices into entries_ of the code rows to build, [first, last).
    struct Span {
        std::size_t first = 0;
        std::size_t last = 0;
        bool operator==(const Span&) const = default;
    };
    enum class Rebind { Moved, All };

    // The code rows the viewport shows now, with a margin on either side.
    Span WantedSpan() const;
    // Makes codeRows_ show exactly `span`: rows whose code leaves are set up for the codes that
    // come; with Rebind::All every row is set up again (a rebuild).
    void BindCodeRows(Span span, Rebind rebind);
    void SetUpCodeRow(engine::GameObject& row, std::size_t index);
    // A row from `recipe`, or `reuse` when given, placed at the top `y` of the content.
    engine::GameObject& PlaceRow(const engine::Template& recipe, float y,
                                 engine::GameObject* reuse = nullptr);
    engine::GameObject& GiveHost(engine::GameObject& row);
    float CodeRowTop(std::size_t index) const;
    void Drop(engine::GameObject*& row);

    engine::Scene& scene_;
    engine::GameObject& content_;
    CodeListTemplates templates_;
    CodeListLayout layout_;
    CodeListHost& host_;
    engine::Ref<CodeListFollower> follower_;

    std::vector<Entry> entries_;                // the codes of the last rebuild, in list order
    std::deque<engine::GameObject*> codeRows_;  // rows of entries_[bound_.first, bound_.last), in order
    Span bound_;
    engine::GameObject* sendNotificationsRow_ = nullptr;
    engine::GameObject* newCodeRow_ = nullptr;
    engine::GameObject* placeholderRow_ = nullptr;
    float codesTop_ = 0;       // the content-local top of the first code row
    float codeRowHeight_ = 0;  // of the code row template, once one was made
    // When the first listed code that was live at the rebuild expires (MaxDateTime(): none).
    common::DateTime nextExpiry_ = common::MaxDateTime();
    float heightOfCodePanel_ = 0;
    std::size_t rowCount_ = 0;
};

}  // namespace kf
