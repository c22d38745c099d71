/*
 * Turns the reply's text into code records while moving forward through it once, handing each
 * level to its own step: Reply takes the top object, Data the "data" object, Codes the array, and
 * Code one element. Code first gathers an element's members through Member in whatever order they
 * come, and then Record checks them and builds the ShiftCode. Values the client has no use for go
 * through Consume, because simdjson's on-demand reader checks a value's content when it is read,
 * not when it is stepped over. The walk ends at the first error, and the list gathered so far is
 * then not returned. Strings met on the way are views into the parser's buffer, so Record copies
 * them before the parser is used again.
 */
#include "app/service/CodeListReader.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "app/service/ReplyPath.h"
#include "common/CodeFields.h"

namespace kf {
namespace {

namespace ondemand = simdjson::ondemand;
using ondemand::json_type;

// Stands for whatever simdjson reports, including the depth error from Consume, so a reply nested
// too deeply gets this same message. An error_code converts to true on failure, which is why the
// callers test the result of get() directly.
const common::Error& NotJson() {
    static const common::Error error{"reply is not valid JSON"};
    return error;
}

const char* TypeName(json_type type) {
    switch (type) {
        case json_type::array:
            return "array";
        case json_type::object:
            return "object";
        case json_type::number:
            return "number";
        case json_type::string:
            return "string";
        case json_type::boolean:
            return "boolean";
        case json_type::null:
            return "null";
    }
    return "unknown";
}

// Reads `value` to its end so that all of it is checked, refusing containers deeper than the
// limit; `depth` is that of the container holding `value`.
simdjson::error_code Consume(ondemand::value value, int depth) {
    // On-demand takes the type from the value's first character, so it is a guess that the read in
    // the matching case still has to confirm.
    json_type type{};
    if (auto error = value.type().get(type)) {
        return error;
    }
    switch (type) {
        case json_type::array: {
            // A container here would sit at depth + 1, so it is refused once its holder is already
            // at the limit. This also bounds the recursion, and with it the stack a reply can use.
            if (depth >= kMaxReplyDepth) {
                return simdjson::DEPTH_ERROR;
            }
            ondemand::array array;
            if (auto error = value.get_array().get(array)) {
                return error;
            }
            for (auto element : array) {
                ondemand::value item;
                if (auto error = element.get(item)) {
                    return error;
                }
                if (auto error = Consume(item, depth + 1)) {
                    return error;
                }
            }
            return simdjson::SUCCESS;
        }
        case json_type::object: {
            if (depth >= kMaxReplyDepth) {
                return simdjson::DEPTH_ERROR;
            }
            ondemand::object object;
            if (auto error = value.get_object().get(object)) {
                return error;
            }
            for (auto field : object) {
                std::string_view key;
                // The key is decoded although nobody looks at it, because decoding is what finds a
                // bad escape in it.
                if (auto error = field.unescaped_key().get(key)) {
                    return error;
                }
                if (auto error = Consume(field.value(), depth + 1)) {
                    return error;
                }
            }
            return simdjson::SUCCESS;
        }
        case json_type::number: {
            // The converted value is thrown away; the conversion is what checks the number's form.
            double number = 0;
            return value.get_double().get(number);
        }
        case json_type::string: {
            std::string_view text;
            return value.get_string().get(text);
        }
        case json_type::boolean: {
            bool flag = false;
            return value.get_bool().get(flag);
        }
        case json_type::null: {
            bool isNull = false;
            if (auto error = value.is_null().get(isNull)) {
                return error;
            }
            // Another word starting with n also arrives here as null; is_null then answers false,
            // and that has to count as an error.
            return isNull ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
        }
    }
    return simdjson::INCORRECT_TYPE;
}

// What an integer member holds, classified as a reader of the whole text classifies numbers:
// an integer that fits 64 bits signed, one that fits only unsigned, or any other number.
enum class IntegerKind { Signed, TooLarge, NotInteger };

// `value` means something only when `kind` is Signed; a failed conversion can leave part of a
// number in it.
struct NumberToken {
    IntegerKind kind = IntegerKind::NotInteger;
    std::int64_t value = 0;
};

// Sorts by trying the narrower type first. "42 " gives Signed with 42; 9223372036854775808, one
// past the signed maximum, gives TooLarge; 18446744073709551616 fits neither and gives NotInteger,
// as do 1.0 and 1e3. The token's form is not fully checked here: 012 would pass as 12, and it is
// the Consume call that follows in Member that refuses it.
NumberToken ClassifyNumber(std::string_view token) {
    // simdjson's raw token runs on to the next token, so blanks after the number belong to it and
    // would make the `ptr == end` tests fail.
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r')) {
        token.remove_suffix(1);
    }
    NumberToken number;
    if (token.find_first_of(".eE") != std::string_view::npos) {
        return number;
    }
    const char* end = token.data() + token.size();
    // Reaching `end` matters as much as the error code, since from_chars stops without an error at
    // the first character it can't use.
    if (auto [ptr, ec] = std::from_chars(token.data(), end, number.value); ec == std::errc() && ptr == end) {
        number.kind = IntegerKind::Signed;
        return number;
    }
    std::uint64_t unsignedValue = 0;
    if (auto [ptr, ec] = std::from_chars(token.data(), end, unsignedValue); ec == std::errc() && ptr == end) {
        number.kind = IntegerKind::TooLarge;
    }
    return number;
}

// Whether `token` (trailing blanks allowed) is a JSON number, for tokens too long to convert.
bool IsJsonNumber(std::string_view token) {
    // `at` is the shared read position: digits() and take() move it past what they accept, and
    // take() leaves it alone when the character differs.
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < token.size() && token[at] >= '0' && token[at] <= '9') {
            ++at;
        }
        return at > from;
    };
    const auto take = [&](char c) {
        if (at < token.size() && token[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    take('-');
    // A leading zero must stand alone. For 012 take('0') stops after the zero, no point or
    // exponent follows, and the last line finds the 1 and answers false.
    if (!take('0') && !digits()) {
        return false;
    }
    if (take('.') && !digits()) {
        return false;
    }
    if (take('e') || take('E')) {
        // At most one sign is taken, so 1e+-5 fails at the digits.
        if (!take('+')) {
            take('-');
        }
        if (!digits()) {
            return false;
        }
    }
    return token.find_first_not_of(" \t\n\r", at) == std::string_view::npos;
}

// A date member's text with its backslashes removed (copied only when it has any), read with the
// exact pattern.
common::Result<common::DateTime> Date(std::string_view text, const ReplyPath& path) {
    // JSON escapes are already decoded here, so a backslash still in the text was itself escaped
    // in the reply.
    if (text.find('\\') == std::string_view::npos) {
        return ReplyDate(text, path);
    }
    return ReplyDate(common::StripBackslashes(text), path);
}

// Where a field's member sits among a code object's members: after "id".
constexpr std::size_t Of(common::CodeFieldId field) {
    // Slot 0 belongs to "id", so a field whose enum value is 0 lands in slot 1.
    return 1 + static_cast<std::size_t>(field);
}

// The members of one code object as met: "id", then the fields of common::kCodeFields in their order;
// of a member named twice the last one counts.
struct CodeMembers {
    enum Index : std::size_t {
        kId = 0,
        kCode = Of(common::CodeFieldId::Code),
        kReward = Of(common::CodeFieldId::Reward),
        kPlatform = Of(common::CodeFieldId::Platform),
        kGame = Of(common::CodeFieldId::Game),
        kDiscovery = Of(common::CodeFieldId::Discovery),
        kExpiry = Of(common::CodeFieldId::Expiry),
        kCount = 1 + common::kCodeFieldCount,
    };
    // The table's names are string literals, so each data() ends in a NUL.
    static constexpr std::array<const char*, kCount> kNames = [] {
        // Slots other than "id" start as null and are filled by field id, which keeps names and
        // enumerators in step. The table must cover them all, because Find compares a key with
        // each name as a C string.
        std::array<const char*, kCount> names{"id"};
        for (const common::CodeField& field : common::kCodeFields) {
            names[Of(field.id)] = field.json.data();
        }
        return names;
    }();

    struct Member {
        bool present = false;
        json_type type{};
        // The view points into the parser's string buffer and lasts until the parser reads another
        // document or is replaced.
        std::string_view text;  // a string's value
        NumberToken number;     // a number's value
        // Zero means the member is within the limit; Code leaves out a code when this is above
        // zero.
        std::size_t bytes = 0;  // past kMaxCodeTextBytes: the length of the text or token
    };
    std::array<Member, kCount> members;

    static std::optional<Index> Find(std::string_view key) {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (key == kNames[i]) {
                return static_cast<Index>(i);
            }
        }
        return std::nullopt;
    }
};

// Serves one reply: Reply moves the list out at the end. The SkippedCodes it is given is held by
// reference and must outlive the walk.
class ListWalk {
public:
    explicit ListWalk(SkippedCodes& skipped) : skipped_(skipped) {}
    common::Result<ShiftCodeList> Reply(ondemand::document& document);

private:
    common::Status Data(ondemand::value value);
    common::Status Codes(ondemand::value value);
    common::Status Code(ondemand::value value, std::size_t index);
    common::Status Member(ondemand::value value, CodeMembers::Member& member, int depth);
    static common::Result<std::shared_ptr<ShiftCode>> Record(const CodeMembers& read, std::size_t index);

    // The depth of the container whose members are being read, as Consume expects it: the top
    // object is 1, "data" 2, the "shiftCodes" array 3 and a code object 4. The array needs no
    // constant, as its elements go to Code and not to Consume.
    static constexpr int kTopDepth = 1;
    static constexpr int kDataDepth = 2;
    static constexpr int kCodeDepth = 4;

    ShiftCodeList list_;
    bool haveCodes_ = false;
    SkippedCodes& skipped_;
};

common::Result<ShiftCodeList> ListWalk::Reply(ondemand::document& document) {
    json_type type{};
    if (document.type().get(type)) {
        return NotJson();
    }
    if (type != json_type::object) {
        return common::Error{fmt::format("reply has type {}, expected object", TypeName(type))};
    }
    ondemand::object top;
    if (document.get_object().get(top)) {
        return NotJson();
    }
    bool haveData = false;
    for (auto field : top) {
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return NotJson();
        }
        if (key == "data") {
            haveData = true;
            RETURN_IF_ERROR(Data(field.value()));
        } else if (Consume(field.value(), kTopDepth)) {
            return NotJson();
        }
    }
    // Past the top object only the end of the text may follow.
    if (const char* rest = nullptr; document.current_location().get(rest) == simdjson::SUCCESS) {
        // The location can be read only while text is left; at the end simdjson answers with an
        // error, so success here means something follows the object, as in {} x.
        return NotJson();
    }
    // Absence is judged after the whole text was walked, so broken JSON is reported ahead of a
    // missing member.
    if (!haveData) {
        return common::Error{ReplyPath{nullptr, ReplyPath::kNoIndex, "data"}.Text() + " is missing"};
    }
    if (!haveCodes_) {
        return common::Error{ReplyPath{"data", ReplyPath::kNoIndex, "shiftCodes"}.Text() + " is missing"};
    }
    // The list is a member, not a local, so without the move it would be copied.
    return std::move(list_);
}

common::Status ListWalk::Data(ondemand::value value) {
    // A repeated "data" starts afresh. With a good first "data" and an empty object as the second,
    // the reply fails for want of "shiftCodes" instead of using the first list.
    haveCodes_ = false;
    list_.clear();
    json_type type{};
    if (value.type().get(type)) {
        return NotJson();
    }
    if (type != json_type::object) {
        return common::Error{fmt::format("{} has type {}, expected object",
                                         ReplyPath{nullptr, ReplyPath::kNoIndex, "data"}.Text(),
                                         TypeName(type))};
    }
    ondemand::object data;
    if (value.get_object().get(data)) {
        return NotJson();
    }
    for (auto field : data) {
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return NotJson();
        }
        if (key == "shiftCodes") {
            RETURN_IF_ERROR(Codes(field.value()));
        } else if (Consume(field.value(), kDataDepth)) {
            return NotJson();
        }
    }
    return common::Status::Ok();
}

common::Status ListWalk::Codes(ondemand::value value) {
    haveCodes_ = true;
    list_.clear();
    json_type type{};
    if (value.type().get(type)) {
        return NotJson();
    }
    if (type != json_type::array) {
        return common::Error{fmt::format("{} has type {}, expected array",
                                         ReplyPath{"data", ReplyPath::kNoIndex, "shiftCodes"}.Text(),
                                         TypeName(type))};
    }
    ondemand::array codes;
    if (value.get_array().get(codes)) {
        return NotJson();
    }
    // Restarts the count for a repeated array. A reply refused before this point leaves the
    // caller's value as it was, and one refused later may leave a partial count, so it is
    // meaningful only after a successful read.
    skipped_ = SkippedCodes{};
    std::size_t index = 0;
    for (auto element : codes) {
        ondemand::value code;
        if (element.get(code)) {
            return NotJson();
        }
        // The index counts left-out codes too, so an error names the element's position in the
        // reply, not in the list.
        RETURN_IF_ERROR(Code(code, index++));
    }
    return common::Status::Ok();
}

common::Status ListWalk::Code(ondemand::value value, std::size_t index) {
    json_type type{};
    if (value.type().get(type)) {
        return NotJson();
    }
    if (type != json_type::object) {
        return common::Error{
            fmt::format("\"shiftCodes\" [{}] has type {}, expected object", index, TypeName(type))};
    }
    ondemand::object object;
    if (value.get_object().get(object)) {
        return NotJson();
    }
    // Judging waits until the object has been read to its end, since members may come in any order
    // and a later one may replace an earlier one.
    CodeMembers read;
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return NotJson();
        }
        if (const auto which = CodeMembers::Find(key)) {
            RETURN_IF_ERROR(Member(field.value(), read.members[*which], kCodeDepth));
        } else if (Consume(field.value(), kCodeDepth)) {
            return NotJson();
        }
    }
    // This goes before Record, so an overlong member outweighs other faults: a code with an
    // overlong reward and no "id" is left out, and the list survives. It is counted once however
    // many of its members are too long, and the details kept are those of the first such code.
    for (std::size_t which = 0; which < read.members.size(); ++which) {
        if (const std::size_t bytes = read.members[which].bytes; bytes > 0) {
            if (skipped_.count++ == 0) {
                skipped_.first = ReplyPath{"shiftCodes", index, CodeMembers::kNames[which]}.Text();
                skipped_.firstBytes = bytes;
            }
            return common::Status::Ok();
        }
    }
    ASSIGN_OR_RETURN(auto record, Record(read, index));
    list_.push_back(std::move(record));
    return common::Status::Ok();
}

common::Status ListWalk::Member(ondemand::value value, CodeMembers::Member& member, int depth) {
    // Clears what an earlier member of the same name left. If the first "reward" is too long and
    // the second is short, `bytes` is zero again and the code is kept.
    member = CodeMembers::Member{};
    if (value.type().get(member.type)) {
        return NotJson();
    }
    member.present = true;
    if (member.type == json_type::string) {
        if (value.get_string().get(member.text)) {
            return NotJson();
        }
        if (member.text.size() > kMaxCodeTextBytes) {
            member.bytes = member.text.size();
        }
        return common::Status::Ok();
    }
    if (member.type == json_type::number) {
        // Looking at the raw token does not use up the value, so Consume can still read it below.
        const std::string_view token = value.raw_json_token();
        if (token.size() > kMaxCodeTextBytes) {
            // Past what a number converts from; its code is left out, so checking its form is enough.
            member.bytes = token.size();
            return IsJsonNumber(token) ? common::Status::Ok() : NotJson();
        }
        member.number = ClassifyNumber(token);
    }
    // Short numbers, booleans, null and containers end up here. For the last three only the type
    // is kept, which is enough for Record to refuse them or, for "expiry", to accept them.
    if (Consume(value, depth)) {
        return NotJson();
    }
    return common::Status::Ok();
}

// The helpers build on one another: text calls typed, and typed calls present, so an absent member
// is reported as missing rather than as having the wrong type. The order of the checks below
// decides which of several faults is named, starting with "expiry".
common::Result<std::shared_ptr<ShiftCode>> ListWalk::Record(const CodeMembers& read, std::size_t index) {
    const auto path = [index](CodeMembers::Index which) {
        return ReplyPath{"shiftCodes", index, CodeMembers::kNames[which]};
    };
    const auto present = [&](CodeMembers::Index which) -> common::Result<const CodeMembers::Member*> {
        const auto& member = read.members[which];
        if (!member.present) {
            return common::Error{path(which).Text() + " is missing"};
        }
        return &member;
    };
    const auto typed = [&](CodeMembers::Index which, bool fits,
                           const char* expected) -> common::Result<const CodeMembers::Member*> {
        ASSIGN_OR_RETURN(auto member, present(which));
        if (!fits) {
            return common::Error{fmt::format("{} has type {}, expected {}", path(which).Text(),
                                             TypeName(member->type), expected)};
        }
        return member;
    };
    const auto text = [&](CodeMembers::Index which) -> common::Result<std::string_view> {
        const auto& member = read.members[which];
        ASSIGN_OR_RETURN(auto found, typed(which, member.type == json_type::string, "string"));
        return found->text;
    };
    auto record = std::make_shared<ShiftCode>();

    // The member has to be there even for a code that never expires: null is accepted, leaving it
    // out is an error.
    ASSIGN_OR_RETURN(auto expiry, present(CodeMembers::kExpiry));
    if (expiry->type == json_type::string) {
        ASSIGN_OR_RETURN(auto time, Date(expiry->text, path(CodeMembers::kExpiry)));
        record->SetNeverExpires(false);
        record->SetExpiryDateTime(time);
    } else {
        record->SetNeverExpires(true);
    }

    const auto& idMember = read.members[CodeMembers::kId];
    const bool integer =
        idMember.type == json_type::number && idMember.number.kind != IntegerKind::NotInteger;
    // 18446744073709551616 is reported here as a number where an integer was expected, while
    // 9223372036854775808 passes and is refused just below as out of range.
    ASSIGN_OR_RETURN(auto id, typed(CodeMembers::kId, integer, "integer"));
    if (id->number.kind == IntegerKind::TooLarge) {
        return common::Error{path(CodeMembers::kId).Text() + " is out of range"};
    }
    record->SetID(std::to_string(id->number.value));

    ASSIGN_OR_RETURN(auto code, text(CodeMembers::kCode));
    record->SetCode(std::string(code));
    ASSIGN_OR_RETURN(auto reward, text(CodeMembers::kReward));
    record->SetReward(std::string(reward));
    ASSIGN_OR_RETURN(auto platform, text(CodeMembers::kPlatform));
    record->SetPlatform(std::string(platform));
    ASSIGN_OR_RETURN(auto game, text(CodeMembers::kGame));
    record->SetGame(std::string(game));

    ASSIGN_OR_RETURN(auto discovery, text(CodeMembers::kDiscovery));
    ASSIGN_OR_RETURN(auto discoveryTime, Date(discovery, path(CodeMembers::kDiscovery)));
    record->SetDiscoveryDateTime(discoveryTime);
    return record;
}

}  // namespace

common::Result<ShiftCodeList> CodeListReader::Read(std::string_view text, SkippedCodes* skipped) {
    // The parser's buffers grow to the largest reply read (several times its size); past a usual
    // list they are let go with the reply rather than kept for the app's whole run.
    constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
    // Declared before the text and the document so that it is destroyed after them: the parser is
    // replaced once nothing points into it any more. Being a destructor, it also runs when the
    // read fails.
    struct Release {
        ondemand::parser& parser;
        ~Release() {
            // The limit is 1,048,576 bytes, so a reply of 2,000,000 bytes has its buffers
            // released, while those for a 100,000-byte reply stay for the next one.
            if (parser.capacity() > kKeptCapacity) {
                parser = ondemand::parser{};
            }
        }
    } release{parser_};
    // simdjson may read some bytes past the end of its input, so the text is copied into a buffer
    // with that padding. The document points into this copy, which must therefore stay alive
    // during the walk.
    const simdjson::padded_string padded(text);
    ondemand::document document;
    // This step indexes the text and checks its UTF-8, so an empty text already fails here; the
    // values themselves are checked during the walk.
    if (parser_.iterate(padded).get(document)) {
        return NotJson();
    }
    // Gives the walk something to count into when the caller passed null.
    SkippedCodes ignored;
    return ListWalk(skipped != nullptr ? *skipped : ignored).Reply(document);
}

}  // namespace kf
