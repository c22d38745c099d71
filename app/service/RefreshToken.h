#pragma once
// The body of a session refresh: the current refresh token. Plain record; never logged.
#include <string>

namespace kf {

struct RefreshToken {
    explicit RefreshToken(std::string refresh_token);

    // {"refresh_token":"…"}, compact.
    std::string ToJson() const;

    std::string refresh_token;
};

}  // namespace kf
