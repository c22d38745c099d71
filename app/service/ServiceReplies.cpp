/*
 * Turns the code service's reply texts into plain records, and writes a code list back as a reply
 * text. Session and deletion replies become a parsed document first; small helpers then look a
 * member up, check its JSON type and convert it, and the first fault returns at once as an error.
 * A list reply goes through CodeListReader instead, and the whole text is parsed only when that
 * reader fails. Session and deletion records are filled in a local and returned after the last
 * check, so a caller gets a complete record or an error.
 */
#include "app/service/ServiceReplies.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

#include "app/service/CodeListReader.h"
#include "app/service/ReplyPath.h"
#include "common/BoundedJson.h"
#include "common/CodeFields.h"
#include "common/DateTime.h"

namespace kf {
namespace {

using Json = nlohmann::json;

using Path = ReplyPath;
constexpr std::size_t kNoIndex = ReplyPath::kNoIndex;

// The object check comes before any lookup because find on an array or a string just returns
// end(), and a reply of the wrong shape would then be reported as a missing member.
common::Result<Json> ParseObject(std::string_view text) {
    auto parsed = common::ParseBoundedJson<Json>(text, kMaxReplyDepth);
    if (!parsed) {
        return common::Error{"reply is not valid JSON"};
    }
    Json json = std::move(parsed).value();
    if (!json.is_object()) {
        return common::Error{fmt::format("reply has type {}, expected object", json.type_name())};
    }
    return json;
}

// The pointer leads into `object`, so the parsed reply must outlive it; the parse functions hold
// the reply in a local for that reason. A member that is present but null counts as found and
// fails only at a type check.
common::Result<const Json*> Member(const Json& object, const Path& path) {
    const auto it = object.find(path.name);
    if (it == object.end()) {
        return common::Error{path.Text() + " is missing"};
    }
    return &*it;
}

// nlohmann keeps a non-negative integer read from text as number_unsigned and a negative one as
// number_integer. Comparing type() alone would take -5 and refuse 5; is_number_integer() takes
// both, while 5.0 is a float and is refused.
bool HasType(const Json& value, Json::value_t type) {
    return type == Json::value_t::number_integer ? value.is_number_integer() : value.type() == type;
}

common::Result<const Json*> TypedMember(const Json& object, const Path& path, Json::value_t type,
                                        const char* expected) {
    auto member = Member(object, path);
    // A failed lookup skips the type check and is passed on as it is, so "is missing" stays the
    // reported fault.
    if (member && !HasType(**member, type)) {
        return common::Error{
            fmt::format("{} has type {}, expected {}", path.Text(), (*member)->type_name(), expected)};
    }
    return member;
}

common::Result<std::string> StringMember(const Json& object, const Path& path) {
    ASSIGN_OR_RETURN(auto member, TypedMember(object, path, Json::value_t::string, "string"));
    return member->get_ref<const std::string&>();
}

common::Result<std::int64_t> IntegerMember(const Json& object, const Path& path) {
    ASSIGN_OR_RETURN(auto member, TypedMember(object, path, Json::value_t::number_integer, "integer"));
    const Json& value = *member;
    // Only a value stored as unsigned can lie above the signed range. Without this check
    // 9223372036854775808 would turn into a negative number in the conversion below.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return common::Error{path.Text() + " is out of range"};
    }
    return value.get<std::int64_t>();
}

common::Result<const Json*> DataObject(const Json& reply) {
    return TypedMember(reply, Path{nullptr, kNoIndex, "data"}, Json::value_t::object, "object");
}

}  // namespace

// Faults are reported in reading order: the session id when it is asked for, then the texts in the
// order of kTexts. With Ignored the id is not looked up at all, so a missing or ill-typed one is
// no error and session_id stays -1.
common::Result<SessionReply> ParseSessionReply(std::string_view text, SessionIdMember sessionId) {
    ASSIGN_OR_RETURN(auto reply, ParseObject(text));
    ASSIGN_OR_RETURN(auto data, DataObject(reply));
    const Json& payload = *data;
    const auto path = [](const char* name) { return Path{"data", kNoIndex, name}; };
    SessionReply session;

    if (sessionId == SessionIdMember::Read) {
        ASSIGN_OR_RETURN(auto id, IntegerMember(payload, path("session_id")));
        // The id is read as 64 bits so that a value too large for the field is an error and not
        // cut short: 2147483648 would come out of the cast as -2147483648.
        if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max()) {
            return common::Error{path("session_id").Text() + " does not fit 32 bits"};
        }
        session.session_id = static_cast<std::int32_t>(id);
    }

    struct Text {
        const char* name;
        std::string SessionReply::*field;
        bool isDate;
    };
    static constexpr Text kTexts[] = {
        {"access_token", &SessionReply::access_token, false},
        {"access_token_expiry", &SessionReply::access_token_expiry, true},
        {"refresh_token", &SessionReply::refresh_token, false},
        {"refresh_token_expiry", &SessionReply::refresh_token_expiry, true},
    };
    for (const Text& member : kTexts) {
        ASSIGN_OR_RETURN(auto value, StringMember(payload, path(member.name)));
        // Dates are stripped before they are checked, and the stripped text is the one stored.
        // ReplyDate quotes the text it refuses, so it must run for dates alone; a token passed to
        // it could end up in an error text.
        std::string stored = member.isDate ? common::StripBackslashes(value) : std::move(value);
        if (member.isDate) {
            RETURN_IF_ERROR(ReplyDate(stored, path(member.name)));
        }
        session.*member.field = std::move(stored);
    }
    return session;
}

common::Result<DeleteReply> ParseDeleteReply(std::string_view text) {
    ASSIGN_OR_RETURN(auto reply, ParseObject(text));
    const Json& json = reply;
    DeleteReply result;

    // "statusCode" may have any JSON type because only its text is kept. The members after it are
    // checked for type, and "data" with its integer "session_id" is required even when "success"
    // is false.
    ASSIGN_OR_RETURN(auto statusCode, Member(json, Path{nullptr, kNoIndex, "statusCode"}));
    result.statusCodeText = common::QuoteJsonValue(*statusCode);

    ASSIGN_OR_RETURN(auto success, TypedMember(json, Path{nullptr, kNoIndex, "success"},
                                               Json::value_t::boolean, "boolean"));
    result.success = success->get<bool>();
    result.successText = common::QuoteJsonValue(*success);

    ASSIGN_OR_RETURN(auto messages,
                     TypedMember(json, Path{nullptr, kNoIndex, "messages"}, Json::value_t::array, "array"));
    // front() on an empty array is undefined, so the emptiness check has to come first.
    if (!messages->empty()) {
        result.firstMessageText = common::QuoteJsonValue(messages->front());
    }

    ASSIGN_OR_RETURN(auto data, DataObject(json));
    ASSIGN_OR_RETURN(auto id, IntegerMember(*data, Path{"data", kNoIndex, "session_id"}));
    result.sessionId = id;
    return result;
}

common::Result<ShiftCodeList> ParseCodeListReply(std::string_view text, SkippedCodes* skipped) {
    // One reader per thread, used again by later calls, so calls on different threads do not share
    // its state.
    thread_local CodeListReader reader;
    auto list = reader.Read(text, skipped);
    // The reader stops at the first fault it meets; a reply that is no JSON at all is reported as
    // that even when the fault met first was one of shape, as a reader of the whole text would.
    if (!list && !common::ParseBoundedJson<Json>(text, kMaxReplyDepth)) {
        return common::Error{"reply is not valid JSON"};
    }
    return list;
}

std::string CodeListReplyText(const ShiftCodeList& codes) {
    Json list = Json::array();
    for (const auto& code : codes) {
        // from_chars leaves `id` untouched when it fails, so an absent, non-numeric or
        // out-of-range id is written as 0.
        std::int64_t id = 0;
        if (const auto& text = code->ID()) {
            std::from_chars(text->data(), text->data() + text->size(), id);
        }
        Json entry = Json::object();
        entry["id"] = id;
        const common::ShiftCodeBody texts = code->Body();
        for (const common::CodeField& field : common::kCodeFields) {
            const std::string& text = *(texts.*field.body);
            // As the service lists it: a code that never expires has "expiry" null.
            const bool never = field.value == common::CodeFieldValue::TimeOrNever && text == "never";
            entry[std::string(field.json)] = never ? Json(nullptr) : Json(text);
        }
        list.push_back(std::move(entry));
    }
    // nlohmann takes a braced list of name and value pairs as an object, which gives
    // {"data":{"shiftCodes":[…]}}. The replace handler writes U+FFFD for invalid UTF-8, where the
    // default handler would throw and lose the whole list.
    const Json reply{{"data", {{"shiftCodes", std::move(list)}}}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kf
