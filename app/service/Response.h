#pragma once
// The code service's reply envelope as a plain record. The client reads the values it needs
// straight from each parsed reply (ServiceReplies.h); this record is for code that wants the
// envelope whole, such as a debug view.
#include <string>
#include <vector>

namespace kf {

struct Response {
    Response() = default;

    // One object, one member per field in the order below; `success` as a JSON boolean and
    // `messages` as an array of strings, every other member a string.
    std::string ToJson() const;

    std::string statuscode;
    bool success = false;
    std::vector<std::string> messages;
    std::string session_id;
    std::string access_token;
    std::string access_token_expiry;
    std::string refresh_token;
    std::string refresh_token_expiry;
};

}  // namespace kf
