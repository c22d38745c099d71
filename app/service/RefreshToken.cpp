/*
 * Takes over a refresh token's text and writes it as a compact JSON object through WriteObject.
 */
#include "app/service/RefreshToken.h"

#include <nlohmann/json.hpp>

#include "app/model/JsonFields.h"

namespace kf {

RefreshToken::RefreshToken(std::string refresh_token_) : refresh_token(std::move(refresh_token_)) {}

std::string RefreshToken::ToJson() const {
    return json_fields::WriteObject<nlohmann::ordered_json>(*this).dump();
}

}  // namespace kf
