#pragma once
// The order in which the list shows codes, and the test for a code newer than any seen before.
// Pure functions over the code list and the time of sorting; safe on any thread, though the app
// calls them on the main thread only.
#include <string_view>

#include "app/model/ShiftCode.h"
#include "common/DateTime.h"

namespace kf {

// Redeemable codes first, then codes without an expiry, then expired codes.
enum class CodeGroup { Active, NeverExpiring, Expired };

// ByGroup: the groups above, each newest first. ByDiscoveryDate: the whole list newest first,
// codes discovered at the same time kept in group order.
enum class SortOrder { ByGroup, ByDiscoveryDate };

// Judged at `now`, the instant of sorting.
CodeGroup GroupAt(const ShiftCode& code, common::DateTime now);

// Reorders `codes` in place; equal keys keep their input order (the order the service sent).
void SortShiftCodes(ShiftCodeList& codes, SortOrder order, common::DateTime now);

enum class NewCodeVerdict {
    NoCodes,        // empty list: nothing to compare, nothing recorded
    FirstRecorded,  // no usable record yet: record the first code silently
    NewCode,        // the first code is newer and different: record it and announce it
    NoNewCode,      // leave the record as it is
};

// Compares the first code of a sorted list with the recorded newest code (its discovery text
// "dd/MM/yyyy HH:mm:ss" and its code text). A recorded date that is empty or does not parse counts
// as no record at all.
NewCodeVerdict CheckForNewCode(const ShiftCodeList& sorted, std::string_view recordedDate,
                               std::string_view recordedCode);

}  // namespace kf
