/*
 * Orders a code list by keys worked out once per code, then compares the leading code with a
 * recorded one. CheckForNewCode looks only at the front, so the list has to be sorted first.
 */
#include "app/screen/ShiftCodeOrder.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kf {

CodeGroup GroupAt(const ShiftCode& code, common::DateTime now) {
    if (code.NeverExpires()) {
        return CodeGroup::NeverExpiring;
    }
    return code.Expired(now) ? CodeGroup::Expired : CodeGroup::Active;
}

void SortShiftCodes(ShiftCodeList& codes, SortOrder order, common::DateTime now) {
    // Every code is judged once, at one instant, so a code expiring during the sort cannot make
    // the comparison inconsistent.
    struct Keyed {
        CodeGroup group;
        common::DateTime discovery;
        std::shared_ptr<const ShiftCode> code;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(codes.size());
    // The pointers are moved out, which leaves `codes` full of nulls until the last loop puts them
    // back in order.
    for (auto& code : codes) {
        keyed.push_back({GroupAt(*code, now), code->DiscoveryDateTime(), std::move(code)});
    }
    const auto byGroup = [](const Keyed& a, const Keyed& b) {
        // Groups compare by their place in the enum, so reordering CodeGroup would reorder the
        // list.
        if (a.group != b.group) {
            return a.group < b.group;
        }
        return a.discovery > b.discovery;
    };
    const auto byDate = [](const Keyed& a, const Keyed& b) {
        if (a.discovery != b.discovery) {
            return a.discovery > b.discovery;
        }
        return a.group < b.group;
    };
    if (order == SortOrder::ByGroup) {
        std::stable_sort(keyed.begin(), keyed.end(), byGroup);
    } else {
        std::stable_sort(keyed.begin(), keyed.end(), byDate);
    }
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        codes[i] = std::move(keyed[i].code);
    }
}

NewCodeVerdict CheckForNewCode(const ShiftCodeList& sorted, std::string_view recordedDate,
                               std::string_view recordedCode) {
    if (sorted.empty()) {
        return NewCodeVerdict::NoCodes;
    }
    const std::optional<common::DateTime> recorded = common::ParseDateText(recordedDate);
    if (!recorded) {
        return NewCodeVerdict::FirstRecorded;
    }
    const ShiftCode& first = *sorted.front();
    // Both tests must hold. With "A" recorded at 10:00, "A" at 11:00 gives NoNewCode, while "B" at
    // 11:00 gives NewCode.
    if (first.DiscoveryDateTime() > *recorded && first.Code() != recordedCode) {
        return NewCodeVerdict::NewCode;
    }
    return NewCodeVerdict::NoNewCode;
}

}  // namespace kf
