#pragma once
// Session secrets. A token is 256 random bits from libsodium, sent to the client as unpadded
// URL-safe base64; the store keeps only its BLAKE2b hash (hex), so a copy of the database cannot be
// replayed as a login. Thread-safe (libsodium is initialised on first use).
#include <string>
#include <string_view>

namespace server {

// A fresh random token, 43 characters.
std::string NewToken();

// The hex BLAKE2b-256 hash under which a token is stored and looked up.
std::string HashToken(std::string_view token);

// Constant-time comparison of two stored hashes (or any two secrets of equal length); texts of
// different lengths are unequal.
bool SecretsEqual(std::string_view a, std::string_view b);

// Makes sure libsodium is ready; returns false when it cannot start (no entropy source).
bool InitCrypto();

}  // namespace server
