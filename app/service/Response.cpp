/*
 * Writes the envelope as compact JSON; ordered_json keeps the members in the order they are
 * assigned, where the default json type would sort them by name.
 */
#include "app/service/Response.h"

#include <nlohmann/json.hpp>

namespace kf {

std::string Response::ToJson() const {
    nlohmann::ordered_json json;
    json["statuscode"] = statuscode;
    json["success"] = success;
    json["messages"] = messages;
    json["session_id"] = session_id;
    json["access_token"] = access_token;
    json["access_token_expiry"] = access_token_expiry;
    json["refresh_token"] = refresh_token;
    json["refresh_token_expiry"] = refresh_token_expiry;
    return json.dump();
}

}  // namespace kf
