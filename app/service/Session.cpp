#include "app/service/Session.h"

#include <nlohmann/json.hpp>

namespace kf {

Session::Session(std::string username_, std::string password_)
    : username(std::move(username_)), password(std::move(password_)) {}

std::string Session::ToJson() const {
    nlohmann::ordered_json json;
    json["username"] = username;
    json["password"] = password;
    return json.dump();
}

}  // namespace kf
