#include "app/model/SavedCodeList.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace kf {
namespace {

constexpr const char* kFetchedKey = "fetched";
constexpr const char* kReplyKey = "reply";
constexpr const char* kEtagKey = "etag";

}  // namespace

SavedCodeList::SavedCodeList(std::filesystem::path path) : file_(std::move(path)) {}

common::Status SavedCodeList::Write(std::string_view replyText, common::DateTime fetchedAt,
                                    std::string_view etag) const {
    nlohmann::json record;
    record[kFetchedKey] = common::FormatDateText(fetchedAt);
    record[kReplyKey] = std::string(replyText);
    if (!etag.empty()) {
        record[kEtagKey] = std::string(etag);
    }
    // A reply with broken UTF-8 is stored with replacement characters rather than not at all.
    return file_.Write(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

common::Result<SavedCodeList::Entry> SavedCodeList::Read() const {
    ASSIGN_OR_RETURN(std::string text, file_.Read());
    const nlohmann::json record = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!record.is_object() || !record.contains(kFetchedKey) || !record[kFetchedKey].is_string() ||
        !record.contains(kReplyKey) || !record[kReplyKey].is_string()) {
        return common::Error{file_.Path().string() + " is not a stored code list"};
    }
    const std::optional<common::DateTime> fetchedAt =
        common::ParseDateText(record[kFetchedKey].get<std::string>());
    if (!fetchedAt) {
        return common::Error{file_.Path().string() + " has no readable fetch time"};
    }
    // A file written before ETags were kept has none: the next fetch asks for the whole list.
    std::string etag;
    if (record.contains(kEtagKey) && record[kEtagKey].is_string()) {
        etag = record[kEtagKey].get<std::string>();
    }
    return Entry{record[kReplyKey].get<std::string>(), *fetchedAt, std::move(etag)};
}

}  // namespace kf
