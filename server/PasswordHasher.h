#pragma once
// Argon2id password hashing for accounts. Hashes carry their own cost, so an account made at one
// cost still verifies after the setting changes. The hasher also holds a hash of a random password
// so that a login for an unknown user costs as much as one for a known user. Thread-safe after
// construction.
#include <string>
#include <string_view>

#include "common/Result.h"
#include "server/Settings.h"

namespace server {

class PasswordHasher {
public:
    explicit PasswordHasher(PasswordCost cost);

    common::Result<std::string> Hash(std::string_view password) const;
    bool Verify(std::string_view storedHash, std::string_view password) const;
    // Spends the time of one verification and always fails: used when the user name is unknown.
    void VerifyAgainstDummy(std::string_view password) const;

private:
    unsigned long long opsLimit_ = 0;
    std::size_t memLimit_ = 0;
    std::string dummyHash_;
};

}  // namespace server
