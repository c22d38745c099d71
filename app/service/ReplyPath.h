#pragma once
// Where a member sits in a service reply, for error texts, and the checks every reply reader
// shares. The text is written out only when something is wrong, so a good reply formats nothing.
#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "common/Result.h"

namespace kf {

// Replies are an envelope around a list of flat code objects; anything much deeper is no reply of
// the code service and is refused, like broken JSON (a flat object is depth 1).
inline constexpr int kMaxReplyDepth = 16;

struct ReplyPath {
    static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

    const char* parent = nullptr;  // "data", "shiftCodes", or null at the top
    std::size_t index = kNoIndex;  // the element of `parent`, for arrays
    const char* name = nullptr;

    std::string Text() const {
        if (parent == nullptr) {
            return fmt::format("\"{}\"", name);
        }
        if (index == kNoIndex) {
            return fmt::format("\"{}\" / \"{}\"", parent, name);
        }
        return fmt::format("\"{}\" [{}] / \"{}\"", parent, index, name);
    }
};

// A date text with its backslashes removed, read with the exact pattern.
inline common::Result<common::DateTime> ReplyDate(std::string_view stripped, const ReplyPath& path) {
    const auto time = common::ParseDateText(stripped);
    if (!time) {
        return common::Error{
            fmt::format("{} is not a date of the form dd/MM/yyyy HH:mm:ss: \"{}\"", path.Text(), stripped)};
    }
    return *time;
}

}  // namespace kf
