/*
 * Steps through UTF-8 by byte offset, pairing the length promised by a lead byte with a check of
 * the bytes that follow. Next carries the logic: Previous uses it to confirm a guess, while
 * CodePointCount and Prefix loop over it. It moves at least one byte before the end of the text,
 * so those loops finish on malformed input too.
 */
#include "engine/core/Utf8.h"

#include <algorithm>

namespace engine::utf8 {

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead >> 5) == 0x6) {
        return 2;
    }
    if ((lead >> 4) == 0xE) {
        return 3;
    }
    if ((lead >> 3) == 0x1E) {
        return 4;
    }
    return 1;
}

std::size_t Next(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        return text.size();
    }
    std::size_t end = offset + 1;
    std::size_t limit =
        std::min(text.size(), offset + SequenceLength(static_cast<unsigned char>(text[offset])));
    // Stops early at a truncated character: after the lead 0xE2, one continuation byte and then
    // 'a', it ends at 2, not 3.
    while (end < limit && IsContinuation(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    return end;
}

std::size_t Previous(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (offset == 0) {
        return 0;
    }
    std::size_t start = offset - 1;
    // At most three continuation bytes belong to one character.
    while (start > 0 && offset - start < 4 && IsContinuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    // The guess holds only if stepping forward lands back on offset. For 'a' plus a stray 0x80 and
    // offset 2, start reaches 0 but Next gives 1, so the stray byte's own offset, 1, is returned.
    return Next(text, start) == offset ? start : offset - 1;
}

std::size_t CodePointCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i = Next(text, i)) {
        ++count;
    }
    return count;
}

std::string_view Prefix(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end < text.size(); ++n) {
        end = Next(text, end);
    }
    return text.substr(0, end);
}

}  // namespace engine::utf8
