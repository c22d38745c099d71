/*
 * Makes random tokens, hashes them for storage and compares secrets, all through libsodium.
 */
#include "server/Tokens.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace server {
namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kHashBytes = 32;

}  // namespace

bool InitCrypto() {
    // sodium_init gives 0 on the first start, 1 when already started and -1 on failure, so
    // repeated calls succeed.
    return sodium_init() >= 0;
}

std::string NewToken() {
    if (!InitCrypto()) {
        // Without a random source no secret can be made; serving on with predictable tokens would be worse.
        std::abort();
    }
    std::array<unsigned char, kTokenBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    constexpr auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string text(sodium_base64_ENCODED_LEN(kTokenBytes, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    // The encoded length counts the terminating null: 32 bytes need 43 characters, the buffer has
    // 44, and the cut leaves 43.
    text.resize(text.find('\0'));
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

// No key or salt goes in, so the same token gives the same 64 hex characters and the hash can
// serve as a lookup key.
std::string HashToken(std::string_view token) {
    std::array<unsigned char, kHashBytes> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    std::string hex(kHashBytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    hex.pop_back();
    return hex;
}

bool SecretsEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Two empty texts are equal without a call, as their data pointers may be null.
    return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace server
