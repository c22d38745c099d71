/*
 * Generates a P-256 key, builds an X.509 certificate around it in memory, signs it with that same
 * key and writes both out as PEM. Fields and extension are set before signing, because the
 * signature covers them. Files are touched only after signing succeeds, the certificate first, so
 * a failed key write leaves the certificate file behind.
 */
#include "support/TestCertificate.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace kftest {
namespace {

// Frees an OpenSSL object (a BIO closes its file) when its owner ends.
template <auto Free>
struct CFree {
    template <typename T>
    void operator()(T* object) const {
        Free(object);
    }
};

template <typename Write>
common::Status WritePem(const std::filesystem::path& path, Write&& write) {
    std::unique_ptr<BIO, CFree<BIO_free_all>> out(BIO_new_file(path.c_str(), "w"));
    // PEM writers return 1 on success; a null BIO, from a failed open, skips the call.
    if (!out || write(out.get()) != 1) {
        return common::Error{"cannot write " + path.string()};
    }
    return common::Status::Ok();
}

}  // namespace

common::Status WriteSelfSignedCertificate(const std::filesystem::path& certFile,
                                          const std::filesystem::path& keyFile, const char* altNames) {
    std::unique_ptr<EVP_PKEY, CFree<EVP_PKEY_free>> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        return common::Error{"cannot make a P-256 key"};
    }
    std::unique_ptr<X509, CFree<X509_free>> cert(X509_new());
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equal to subject is what makes the certificate self-issued.
    X509_set_issuer_name(cert.get(), name);
    // Clients that check the host name match the address against subjectAltName, not CN.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, CFree<X509_EXTENSION_free>> altName(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altNames));
    if (!altName) {
        return common::Error{"cannot make the subjectAltName extension"};
    }
    // Adds a copy at the end (-1), so altName still frees its own object.
    X509_add_ext(cert.get(), altName.get(), -1);
    // Returns the signature's length on success, hence the test against zero.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
        return common::Error{"cannot sign the certificate"};
    }
    auto written = WritePem(certFile, [&](BIO* out) { return PEM_write_bio_X509(out, cert.get()); });
    if (!written.ok()) {
        return written;
    }
    // The null cipher leaves the key unencrypted, so loading it needs no passphrase.
    return WritePem(keyFile, [&](BIO* out) {
        return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

}  // namespace kftest
