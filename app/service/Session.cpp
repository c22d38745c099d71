#include "app/service/Session.h"

#include <nlohmann/json.hpp>

#include "app/model/JsonFields.h"

namespace kf {

Session::Session(std::string username_, std::string password_)
    : username(std::move(username_)), password(std::move(password_)) {}

std::string Session::ToJson() const {
    // Strict on invalid UTF-8: a password must go out as it is or not at all.
    return json_fields::WriteObject<nlohmann::ordered_json>(*this).dump();
}

}  // namespace kf
