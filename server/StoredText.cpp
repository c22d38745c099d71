/*
 * Repairs the text members of a code in place and reports which ones changed. RepairCodeTexts
 * visits the members through ForEachCodeMember and gives each string to ReplaceInvalidUtf8, while
 * members of other types pass untouched.
 */
#include "server/StoredText.h"

#include "common/Utf8Text.h"

namespace server {

bool ReplaceInvalidUtf8(std::string& text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string repaired;
    bool changed = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = common::DecodeUtf8(std::string_view(text).substr(i));
        if (decoded) {
            if (changed) {
                repaired.append(text, i, decoded->length);
            }
            i += decoded->length;
            continue;
        }
        // Nothing is copied until the first bad byte, so a valid text is only scanned. For the
        // bytes "ab", FF, "c" the copy starts at i = 2 with "ab", then gains U+FFFD and "c".
        if (!changed) {
            repaired.assign(text, 0, i);
            changed = true;
        }
        repaired += kReplacement;
        ++i;
    }
    if (changed) {
        text = std::move(repaired);
    }
    return changed;
}

std::string RepairCodeTexts(CodeFields& fields) {
    std::string repaired;
    ForEachCodeMember(Overloaded{
                          [&](const common::CodeField& field, std::string& text) {
                              if (ReplaceInvalidUtf8(text)) {
                                  repaired += repaired.empty() ? "" : ", ";
                                  repaired += field.json;
                              }
                          },
                          [](const common::CodeField&, const auto&) {},
                      },
                      fields);
    return repaired;
}

}  // namespace server
