#pragma once
// Reads the code service's success replies into values the client can apply in one step. A reply
// that lacks a member the client reads, carries one of another JSON type, or holds a date text that
// does not fit "dd/MM/yyyy HH:mm:ss" is an error naming what was wrong; nothing is half-read.
// Error texts never quote a token. Pure functions; any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/ShiftCode.h"
#include "app/service/SkippedCodes.h"
#include "common/Result.h"

namespace kf {

// The "data" object of a session creation or refresh, expiry texts with backslashes removed.
struct SessionReply {
    std::int32_t session_id = -1;
    std::string access_token;
    std::string access_token_expiry;
    std::string refresh_token;
    std::string refresh_token_expiry;
};

enum class SessionIdMember { Read, Ignored };

// A refresh keeps the stored session id, so it reads the reply with SessionIdMember::Ignored.
common::Result<SessionReply> ParseSessionReply(std::string_view text, SessionIdMember sessionId);

// What a session deletion's reply says, with the texts its log lines show.
struct DeleteReply {
    std::string statusCodeText;    // the JSON text of "statusCode"
    std::string successText;       // the JSON text of "success"
    std::string firstMessageText;  // the JSON text of the first of "messages"; empty for none
    std::int64_t sessionId = 0;    // "data" / "session_id"
    bool success = false;
};

common::Result<DeleteReply> ParseDeleteReply(std::string_view text);

// One new record per object of "data" / "shiftCodes", in reply order, but for codes with a member
// past kMaxCodeTextBytes, which are left out (and counted in `skipped` when given). An "expiry"
// that is not a string means the code never expires.
common::Result<ShiftCodeList> ParseCodeListReply(std::string_view text, SkippedCodes* skipped = nullptr);

// A list reply of exactly `codes`, which ParseCodeListReply reads back to the same records: what
// the app keeps of a reply whose oversized codes it left out.
std::string CodeListReplyText(const ShiftCodeList& codes);

}  // namespace kf
