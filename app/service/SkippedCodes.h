#pragma once
// The codes of a list reply that the reader left out because a member was longer than any code
// text of the service can be, so one broken or hostile code costs a log line, not the list.
#include <fmt/format.h>

#include <cstddef>
#include <string>

namespace kf {

// The service keeps every code text far shorter; a member past this (a string's text, a number's
// token) is no code of the service.
inline constexpr std::size_t kMaxCodeTextBytes = 1024;

struct SkippedCodes {
    std::size_t count = 0;
    std::string first;  // where the first oversized member sat
    std::size_t firstBytes = 0;

    // One line for the log, naming how many and the first.
    std::string Text() const {
        return fmt::format(
            "code list: left out {} code{} with a text over {} bytes (the first: {}, {} bytes)", count,
            count == 1 ? "" : "s", kMaxCodeTextBytes, first, firstBytes);
    }
};

}  // namespace kf
