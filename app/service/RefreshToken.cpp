#include "app/service/RefreshToken.h"

#include <nlohmann/json.hpp>

namespace kf {

RefreshToken::RefreshToken(std::string refresh_token_) : refresh_token(std::move(refresh_token_)) {}

std::string RefreshToken::ToJson() const {
    nlohmann::ordered_json json;
    json["refresh_token"] = refresh_token;
    return json.dump();
}

}  // namespace kf
