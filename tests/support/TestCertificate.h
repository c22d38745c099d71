#pragma once
// A self-signed certificate for the address 127.0.0.1 (its name and subjectAltName), for tests
// that serve or verify TLS on loopback. The certificate is its own authority: a client trusts it
// by loading the certificate file as its CA. Valid from a minute ago for one day.
#include <filesystem>

#include "common/Result.h"

namespace kftest {

// Writes the certificate and its private key as PEM files. `altNames` is the subjectAltName in
// OpenSSL's form, e.g. "IP:127.0.0.1,DNS:localhost" for clients that match host names only.
common::Status WriteSelfSignedCertificate(const std::filesystem::path& certFile,
                                          const std::filesystem::path& keyFile,
                                          const char* altNames = "IP:127.0.0.1");

}  // namespace kftest
