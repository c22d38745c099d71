#include "app/service/ServiceReplies.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "common/BoundedJson.h"
#include "common/DateTime.h"

namespace kf {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

// Where a member sits in the reply, for error texts. Written out only when something is wrong,
// so a good reply of many codes formats nothing.
struct Path {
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

// Replies are an envelope around a list of flat code objects; anything much deeper is no reply of
// the code service and is refused, like broken JSON, before a tree of it is built.
constexpr int kMaxReplyDepth = 16;

Result<Json> ParseObject(std::string_view text) {
    auto parsed = ParseBoundedJson<Json>(text, kMaxReplyDepth);
    if (!parsed) {
        return Error{"reply is not valid JSON"};
    }
    Json json = std::move(parsed).value();
    if (!json.is_object()) {
        return Error{fmt::format("reply has type {}, expected object", json.type_name())};
    }
    return json;
}

Result<const Json*> Member(const Json& object, const Path& path) {
    const auto it = object.find(path.name);
    if (it == object.end()) {
        return Error{path.Text() + " is missing"};
    }
    return &*it;
}

bool HasType(const Json& value, Json::value_t type) {
    return type == Json::value_t::number_integer ? value.is_number_integer() : value.type() == type;
}

Result<const Json*> TypedMember(const Json& object, const Path& path, Json::value_t type,
                                const char* expected) {
    auto member = Member(object, path);
    if (member && !HasType(**member, type)) {
        return Error{
            fmt::format("{} has type {}, expected {}", path.Text(), (*member)->type_name(), expected)};
    }
    return member;
}

Result<std::string> StringMember(const Json& object, const Path& path) {
    ASSIGN_OR_RETURN(auto member, TypedMember(object, path, Json::value_t::string, "string"));
    return member->get_ref<const std::string&>();
}

Result<std::int64_t> IntegerMember(const Json& object, const Path& path) {
    ASSIGN_OR_RETURN(auto member, TypedMember(object, path, Json::value_t::number_integer, "integer"));
    const Json& value = *member;
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Error{path.Text() + " is out of range"};
    }
    return value.get<std::int64_t>();
}

// A date text with its backslashes removed, read with the exact pattern.
Result<DateTime> DateValue(const std::string& stripped, const Path& path) {
    const auto time = ParseDateText(stripped);
    if (!time) {
        return Error{
            fmt::format("{} is not a date of the form dd/MM/yyyy HH:mm:ss: \"{}\"", path.Text(), stripped)};
    }
    return *time;
}

Result<const Json*> DataObject(const Json& reply) {
    return TypedMember(reply, Path{nullptr, kNoIndex, "data"}, Json::value_t::object, "object");
}

// The `index`th object of "shiftCodes".
Result<std::shared_ptr<ShiftCode>> ParseCode(const Json& object, std::size_t index) {
    if (!object.is_object()) {
        return Error{
            fmt::format("\"shiftCodes\" [{}] has type {}, expected object", index, object.type_name())};
    }
    const auto path = [index](const char* name) { return Path{"shiftCodes", index, name}; };
    auto record = std::make_shared<ShiftCode>();

    ASSIGN_OR_RETURN(auto expiry, Member(object, path("expiry")));
    if (expiry->is_string()) {
        ASSIGN_OR_RETURN(auto time,
                         DateValue(StripBackslashes(expiry->get_ref<const std::string&>()), path("expiry")));
        record->SetNeverExpires(false);
        record->SetExpiryDateTime(time);
    } else {
        record->SetNeverExpires(true);
    }

    ASSIGN_OR_RETURN(auto id, IntegerMember(object, path("id")));
    record->SetID(std::to_string(id));

    using Setter = void (ShiftCode::*)(std::string);
    static constexpr std::pair<const char*, Setter> kTexts[] = {
        {"code", &ShiftCode::SetCode},
        {"reward", &ShiftCode::SetReward},
        {"platform", &ShiftCode::SetPlatform},
    };
    for (const auto& [name, setter] : kTexts) {
        ASSIGN_OR_RETURN(auto value, StringMember(object, path(name)));
        ((*record).*setter)(std::move(value));
    }
    ASSIGN_OR_RETURN(auto game, StringMember(object, path("game")));
    record->SetGame(std::move(game));

    ASSIGN_OR_RETURN(auto discoveryText, StringMember(object, path("discovery")));
    ASSIGN_OR_RETURN(auto discovery, DateValue(StripBackslashes(discoveryText), path("discovery")));
    record->SetDiscoveryDateTime(discovery);
    return record;
}

}  // namespace

Result<SessionReply> ParseSessionReply(std::string_view text, SessionIdMember sessionId) {
    ASSIGN_OR_RETURN(auto reply, ParseObject(text));
    ASSIGN_OR_RETURN(auto data, DataObject(reply));
    const Json& payload = *data;
    const auto path = [](const char* name) { return Path{"data", kNoIndex, name}; };
    SessionReply session;

    if (sessionId == SessionIdMember::Read) {
        ASSIGN_OR_RETURN(auto id, IntegerMember(payload, path("session_id")));
        if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max()) {
            return Error{path("session_id").Text() + " does not fit 32 bits"};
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
        std::string stored = member.isDate ? StripBackslashes(value) : std::move(value);
        if (member.isDate) {
            RETURN_IF_ERROR(DateValue(stored, path(member.name)));
        }
        session.*member.field = std::move(stored);
    }
    return session;
}

Result<DeleteReply> ParseDeleteReply(std::string_view text) {
    ASSIGN_OR_RETURN(auto reply, ParseObject(text));
    const Json& json = reply;
    DeleteReply result;

    ASSIGN_OR_RETURN(auto statusCode, Member(json, Path{nullptr, kNoIndex, "statusCode"}));
    result.statusCodeText = QuoteJsonValue(*statusCode);

    ASSIGN_OR_RETURN(auto success, TypedMember(json, Path{nullptr, kNoIndex, "success"},
                                               Json::value_t::boolean, "boolean"));
    result.success = success->get<bool>();
    result.successText = QuoteJsonValue(*success);

    ASSIGN_OR_RETURN(auto messages,
                     TypedMember(json, Path{nullptr, kNoIndex, "messages"}, Json::value_t::array, "array"));
    if (!messages->empty()) {
        result.firstMessageText = QuoteJsonValue(messages->front());
    }

    ASSIGN_OR_RETURN(auto data, DataObject(json));
    ASSIGN_OR_RETURN(auto id, IntegerMember(*data, Path{"data", kNoIndex, "session_id"}));
    result.sessionId = id;
    return result;
}

Result<ShiftCodeList> ParseCodeListReply(std::string_view text) {
    ASSIGN_OR_RETURN(auto reply, ParseObject(text));
    ASSIGN_OR_RETURN(auto data, DataObject(reply));
    ASSIGN_OR_RETURN(auto codes,
                     TypedMember(*data, Path{"data", kNoIndex, "shiftCodes"}, Json::value_t::array, "array"));
    ShiftCodeList list;
    list.reserve(codes->size());
    for (const Json& object : *codes) {
        ASSIGN_OR_RETURN(auto record, ParseCode(object, list.size()));
        list.push_back(std::move(record));
    }
    return list;
}

}  // namespace kf
