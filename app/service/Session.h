#pragma once
// The body of a session creation: the service account's name and password. Plain record; its
// text holds the password, so it is sent and never logged.
#include <string>

namespace kf {

struct Session {
    Session(std::string username, std::string password);

    // {"username":"…","password":"…"}, compact, in that order.
    std::string ToJson() const;

    std::string username;
    std::string password;
};

}  // namespace kf
