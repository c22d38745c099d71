/*
 * Sorts the shared code list and checks whether its first code is news to the user. The verdict
 * decides what follows: a first record is saved silently, a new code is saved and announced, and
 * otherwise the saved record stays. The dialog's button leads back into this object, which then
 * opens the code at the front of the list.
 */
#include "app/screen/ShiftCodeSorter.h"

#include "app/screen/AppTexts.h"

#include <utility>

namespace kf {

ShiftCodeSorter::ShiftCodeSorter(ShiftCodeList& shiftCodes, Services services)
    : shiftCodes_(shiftCodes), services_(std::move(services)) {}

void ShiftCodeSorter::SortShiftCodes(SortOrder order) {
    SavedData& saved = services_.savedData;
    // The qualifier is needed because the member of the same name hides the free function.
    kf::SortShiftCodes(shiftCodes_, order, services_.now());

    // This must follow the sort, because only the front of the list is compared with the record.
    const NewCodeVerdict verdict =
        CheckForNewCode(shiftCodes_, saved.mostRecentCodeDate, saved.mostRecentCodeCode);
    if (verdict == NewCodeVerdict::NewCode || verdict == NewCodeVerdict::NoNewCode) {
        services_.log.Print(
            "We have a 'most recent' code saved. Comparing with the newest one we just sorted to see if it's "
            "a "
            "new code...");
    }
    switch (verdict) {
        case NewCodeVerdict::NoCodes:
            return;
        case NewCodeVerdict::FirstRecorded:
            RecordFirstCode();
            services_.log.Print(
                "There isn't a 'most recent' code saved yet so we're saving the newest code from the ones "
                "that "
                "have just been sorted.");
            return;
        case NewCodeVerdict::NewCode:
            services_.log.Print(
                "The code we just sorted has more ticks than the one we had saved and it has a different "
                "code so "
                "it must be a new code!");
            // Recording comes first, so a later sort that finds the same code in front gives
            // NoNewCode and no second dialog.
            RecordFirstCode();
            AnnounceFirstCode();
            return;
        case NewCodeVerdict::NoNewCode:
            services_.log.Print("There are no new codes.");
            return;
    }
}

// The list must not be empty here. Both verdicts that lead to this call are given only after the
// check for an empty list.
void ShiftCodeSorter::RecordFirstCode() {
    const ShiftCode& first = *shiftCodes_.front();
    // The date is stored as text, which CheckForNewCode parses back at the next sort.
    services_.savedData.mostRecentCodeDate = common::FormatDateText(first.DiscoveryDateTime());
    services_.savedData.mostRecentCodeCode = first.Code();
    services_.saveData();
}

void ShiftCodeSorter::AnnounceFirstCode() {
    AlertContent content;
    content.title = std::string(texts::kNewCodeTitle);
    content.body = shiftCodes_.front()->Code() + std::string(texts::kNewCodeBody);
    content.ok =
        AlertButton{std::string(texts::kNewCodeButton), [this](Alert& alert) { OpenFirstCode(alert); }};
    content.height = 1280;
    services_.alerts.ShowAlert(std::move(content));
}

void ShiftCodeSorter::OpenFirstCode(Alert& alert) {
    alert.Hide();
    // The list may have been refetched or re-sorted since the dialog appeared: open whatever
    // leads it now.
    if (!shiftCodes_.empty() && services_.showCodeDialog) {
        services_.showCodeDialog(shiftCodes_.front());
    }
}

}  // namespace kf
