#pragma once
// What the code dialog calls on the rest of the screen: whether administrator mode is on (a tap
// then opens the editor), the codes listed (the editor follows a saved code there) and the news that a code's
// used mark changed (the list shows it and the save file keeps it). The clipboard and the URL opener it
// reaches as scene services, as every component reaches the host's adapters. The screen's controller
// implements it; the builder hands it to the dialog. Main thread only.
#include "app/model/ShiftCode.h"

namespace kf {

class CodeDialogHost {
public:
    virtual ~CodeDialogHost() = default;

    virtual bool InAdminMode() const = 0;
    // The codes of the last good fetch, as the list shows them.
    virtual const ShiftCodeList& ListedCodes() const = 0;
    // Called once per change of a mark, after SavedData took it.
    virtual void UsedMarksChanged() = 0;
};

}  // namespace kf
