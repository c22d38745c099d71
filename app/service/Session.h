#pragma once
// The body of a session creation: the service account's name and password. Plain record; its
// text holds the password, so it is sent and never logged.
#include <concepts>
#include <string>
#include <type_traits>

namespace kf {

struct Session {
    Session(std::string username, std::string password);

    // {"username":"…","password":"…"}, compact, in that order.
    std::string ToJson() const;

    std::string username;
    std::string password;
};

template <typename Record, typename Visit>
requires std::same_as<std::remove_const_t<Record>, Session>
void Fields(Record& body, Visit&& visit) {
    visit("username", body.username);
    visit("password", body.password);
}

}  // namespace kf
