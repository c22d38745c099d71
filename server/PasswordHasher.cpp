/*
 * Turns passwords into libsodium's self-describing Argon2id strings and checks passwords against
 * them. The constructor sets the two cost limits first, because Hash reads them, and then hashes a
 * random token for VerifyAgainstDummy to check against.
 */
#include "server/PasswordHasher.h"

#include <sodium.h>

#include "server/Tokens.h"

namespace server {

PasswordHasher::PasswordHasher(PasswordCost cost) {
    InitCrypto();
    switch (cost) {
        case PasswordCost::Minimum:
            opsLimit_ = crypto_pwhash_OPSLIMIT_MIN;
            memLimit_ = crypto_pwhash_MEMLIMIT_MIN;
            break;
        case PasswordCost::Interactive:
            opsLimit_ = crypto_pwhash_OPSLIMIT_INTERACTIVE;
            memLimit_ = crypto_pwhash_MEMLIMIT_INTERACTIVE;
            break;
        case PasswordCost::Moderate:
            opsLimit_ = crypto_pwhash_OPSLIMIT_MODERATE;
            memLimit_ = crypto_pwhash_MEMLIMIT_MODERATE;
            break;
    }
    // Made at the configured cost, since the time a check takes follows the parameters inside the
    // stored string.
    if (auto dummy = Hash(NewToken()); dummy.ok()) {
        dummyHash_ = std::move(dummy).value();
    }
}

common::Result<std::string> PasswordHasher::Hash(std::string_view password) const {
    std::string out(crypto_pwhash_STRBYTES, '\0');
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), opsLimit_, memLimit_,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return common::Error{"out of memory while hashing the password"};
    }
    // The buffer holds zeros after the text; the hash is the part before the first one.
    out.resize(out.find('\0'));
    return out;
}

bool PasswordHasher::Verify(std::string_view storedHash, std::string_view password) const {
    // libsodium wants a terminated string; a stored hash is never longer than STRBYTES.
    if (storedHash.size() >= crypto_pwhash_STRBYTES) {
        // STRBYTES counts the terminating zero, so the longest real hash has one character fewer.
        return false;
    }
    std::string terminated(storedHash);
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::VerifyAgainstDummy(std::string_view password) const {
    if (!dummyHash_.empty()) {
        (void)Verify(dummyHash_, password);
    }
}

}  // namespace server
