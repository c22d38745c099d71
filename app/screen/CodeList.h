#pragma once
// The controller's code list on the screen: sorting with the new-code alert (ShiftCodeSorter) and
// the rows under the scrolled content (CodeListView), sharing one host. Made by CodeListController
// at set-up and owned by it; main thread only.
#include "app/model/Alert.h"
#include "app/model/Log.h"
#include "app/screen/CodeListHost.h"
#include "app/screen/CodeListView.h"
#include "app/screen/ShiftCodeSorter.h"

namespace kf {

class CodeList {
public:
    // `shiftCodes`, `content` and `host` must outlive this object.
    CodeList(ShiftCodeList& shiftCodes, engine::GameObject& content, CodeListTemplates templates,
             CodeListLayout layout, CodeListHost& host, Log& log, AlertPresenter& alerts);

    void SortShiftCodes(SortOrder order) { sorter_.SortShiftCodes(order); }
    // Replaces the rows with the list as it stands (sort first).
    void ShowRows() { view_.DisplayShiftCodes(shiftCodes_); }

    const CodeListView& View() const { return view_; }

private:
    ShiftCodeList& shiftCodes_;
    CodeListHost& host_;
    ShiftCodeSorter sorter_;
    CodeListView view_;
};

}  // namespace kf
