#pragma once
// The rows of the code list: a rebuild destroys every row under the scrolled content and stacks
// new ones from their templates, top down (administrator rows, one row per code that passes the
// switches, or the placeholder), then sizes the content to fit. Owned by the controller, which
// sorts before each rebuild; main thread only.
#include <cstddef>

#include "app/app/CodeListHost.h"
#include "app/model/ShiftCode.h"
#include "engine/core/GameObject.h"
#include "engine/core/Template.h"

namespace engine {
class Scene;
}

namespace kf {

struct CodeListTemplates {
    engine::Template shiftCodePanelPrefab;                // a code row: ShiftCodePanelSetter
    engine::Template shiftCodePlaceholderPrefab;          // nothing to show: PlaceholderSetter
    engine::Template newShiftCodePlaceholderPrefab;       // administrator: AddShiftCode
    engine::Template sendNotificationsPlaceholderPrefab;  // administrator: NotificationButton
};

struct CodeListLayout {
    int codeSpacing = 0;        // gap above every row, in layout units
    int extraScrollHeight = 0;  // room below the last row
};

class CodeListView {
public:
    // `shiftCodesScrollContent` is the scrolled content, anchored to the top of its viewport with
    // its pivot on its top edge; it must outlive the view. The view provides `host` to the rows as
    // a scene service while it lives.
    CodeListView(engine::GameObject& shiftCodesScrollContent, CodeListTemplates templates,
                 CodeListLayout layout, CodeListHost& host);
    ~CodeListView();
    CodeListView(const CodeListView&) = delete;
    CodeListView& operator=(const CodeListView&) = delete;

    // Replaces every row. `shiftCodes` is in display order already.
    void DisplayShiftCodes(const ShiftCodeList& shiftCodes);

    // Height of the last row placed plus the spacing; 0 before the first rebuild.
    float HeightOfCodePanel() const { return heightOfCodePanel_; }
    // Rows placed by the last rebuild, administrator rows and placeholder included.
    std::size_t RowCount() const { return rowCount_; }

private:
    engine::GameObject& PlaceRow(const engine::Template& recipe, float& y);

    engine::Scene& scene_;
    engine::GameObject& content_;
    CodeListTemplates templates_;
    CodeListLayout layout_;
    CodeListHost& host_;
    float heightOfCodePanel_ = 0;
    std::size_t rowCount_ = 0;
};

}  // namespace kf
