#pragma once
// Reads the code service's list reply straight from its bytes into code records, in one pass and
// without building a tree of the reply. Every member of the reply is walked, so text that is no
// JSON, or nests deeper than a reply may, is refused even where the client reads nothing. A
// member the client reads that is missing, of another JSON type, or a date that does not fit
// "dd/MM/yyyy HH:mm:ss" is an error naming it; nothing is half-read. Of a member named twice the
// last one counts. A code with a member longer than any code text can be (kMaxCodeTextBytes) is
// left out, and the rest of the list kept. Holds its parser's buffers between replies of usual
// size; one reader per thread.
#include <string_view>

#include <simdjson.h>

#include "app/model/ShiftCode.h"
#include "app/service/SkippedCodes.h"
#include "common/Result.h"

namespace kf {

class CodeListReader {
public:
    // One new record per object of "data" / "shiftCodes", in reply order, but for the codes left
    // out (counted in `skipped` when given). An "expiry" that is not a string means the code never
    // expires.
    common::Result<ShiftCodeList> Read(std::string_view text, SkippedCodes* skipped = nullptr);

private:
    simdjson::ondemand::parser parser_;
};

}  // namespace kf
