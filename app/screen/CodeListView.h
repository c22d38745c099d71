#pragma once
// The rows of the code list: a rebuild replaces every row under the scrolled content, stacking
// rows from their templates top down (administrator rows, one row per code that passes the
// switches, or the placeholder), then sizes the content to fit. Code rows of the previous build
// are set up again rather than made anew; what shows is the same. Owned by the controller, which
// sorts before each rebuild; main thread only.
#include <cstddef>
#include <vector>

#include "app/model/ShiftCode.h"
#include "app/screen/CodeListHost.h"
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
    // its pivot on its top edge; it must outlive the view. The view gives `host` to every row it
    // places.
    CodeListView(engine::GameObject& shiftCodesScrollContent, CodeListTemplates templates,
                 CodeListLayout layout, CodeListHost& host);
    CodeListView(const CodeListView&) = delete;
    CodeListView& operator=(const CodeListView&) = delete;

    // Replaces every row. `shiftCodes` is in display order already.
    void DisplayShiftCodes(const ShiftCodeList& shiftCodes);

    // Height of the last row placed plus the spacing; 0 before the first rebuild.
    float HeightOfCodePanel() const { return heightOfCodePanel_; }
    // Rows placed by the last rebuild, administrator rows and placeholder included.
    std::size_t RowCount() const { return rowCount_; }

private:
    // Rows of the last build that this one may set up again, by kind, in child order.
    struct Spare {
        std::vector<engine::GameObject*> rows;
        std::size_t next = 0;
        engine::GameObject* Take();  // null when none is left
    };
    struct SpareRows {
        Spare sendNotifications;
        Spare newCode;
        Spare codeRows;
        // Sorts the content's rows into the kinds; any other row is destroyed.
        void Collect(engine::GameObject& content, engine::Scene& scene);
        // Destroys what was not taken, and empties the lists.
        void DestroyRest(engine::Scene& scene);
    };

    // Places a new instance of `recipe`, or `reuse` (a row made from it earlier) when given.
    engine::GameObject& PlaceRow(const engine::Template& recipe, float& y,
                                 engine::GameObject* reuse = nullptr);
    engine::GameObject& GiveHost(engine::GameObject& row);

    engine::Scene& scene_;
    engine::GameObject& content_;
    CodeListTemplates templates_;
    CodeListLayout layout_;
    CodeListHost& host_;
    SpareRows spare_;
    bool appended_ = false;  // a new row went to the end of the content in this build
    float heightOfCodePanel_ = 0;
    std::size_t rowCount_ = 0;
};

}  // namespace kf
