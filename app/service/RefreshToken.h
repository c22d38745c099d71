#pragma once
// The body of a session refresh: the current refresh token. Plain record; never logged.
#include <concepts>
#include <string>
#include <type_traits>

namespace kf {

struct RefreshToken {
    explicit RefreshToken(std::string refresh_token);

    // {"refresh_token":"…"}, compact.
    std::string ToJson() const;

    std::string refresh_token;
};

template <typename Record, typename Visit>
requires std::same_as<std::remove_const_t<Record>, RefreshToken>
void Fields(Record& body, Visit&& visit) {
    visit("refresh_token", body.refresh_token);
}

}  // namespace kf
