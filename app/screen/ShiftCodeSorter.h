#pragma once
// Puts the controller's code list into display order before every rebuild of the list, and
// announces a code newer than any seen before in a "New Code Alert!" dialog whose button opens the
// code dialog. Owned by the controller next to the list it sorts; main thread only.
#include <functional>
#include <memory>

#include "app/model/Alert.h"
#include "app/model/Log.h"
#include "app/model/SavedData.h"
#include "app/model/ShiftCode.h"
#include "app/screen/ShiftCodeOrder.h"

namespace kf {

class ShiftCodeSorter {
public:
    struct Services {
        SavedData& savedData;
        Log& log;
        AlertPresenter& alerts;
        std::function<void()> saveData;
        // Opens the code dialog (the code editor in administrator mode) for one code.
        std::function<void(std::shared_ptr<const ShiftCode>)> showCodeDialog;
        std::function<common::DateTime()> now = common::NowUtc;
    };

    // `shiftCodes` is the controller's list; it must outlive this object and any dialog it shows.
    ShiftCodeSorter(ShiftCodeList& shiftCodes, Services services);
    // Dialogs it shows call back into it, so it stays where it was made.
    ShiftCodeSorter(const ShiftCodeSorter&) = delete;
    ShiftCodeSorter& operator=(const ShiftCodeSorter&) = delete;

    // Sorts the list, then records and maybe announces its first code.
    void SortShiftCodes(SortOrder order);

private:
    void RecordFirstCode();
    void AnnounceFirstCode();
    void OpenFirstCode(Alert& alert);

    ShiftCodeList& shiftCodes_;
    Services services_;
};

}  // namespace kf
