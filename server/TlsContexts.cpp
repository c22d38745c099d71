/*
 * Builds a TLS context from a certificate and key file and publishes it through an atomic pointer.
 * Load and Reload share one path: Read prepares the context without holding the lock, and only a
 * complete one is appended to loaded_ and stored in current_.
 */
#include "server/TlsContexts.h"

#include <utility>

namespace server {

namespace ssl = boost::asio::ssl;

TlsContexts::TlsContexts(std::string certFile, std::string keyFile)
    : certFile_(std::move(certFile)), keyFile_(std::move(keyFile)) {}

common::Result<std::unique_ptr<TlsContexts>> TlsContexts::Load(const std::string& certFile,
                                                               const std::string& keyFile) {
    auto contexts = std::make_unique<TlsContexts>(certFile, keyFile);
    // When the first read fails the new object is dropped, so an instance that came from Load has
    // a context to hand out.
    if (auto loaded = contexts->Reload(); !loaded.ok()) {
        return common::Error{loaded.error()};
    }
    return contexts;
}

common::Status TlsContexts::Reload() {
    auto read = Read(certFile_, keyFile_);
    if (!read.ok()) {
        return common::Error{read.error()};
    }
    std::lock_guard guard(lock_);
    // Growing the vector moves the owning pointers, not the contexts, so addresses handed out
    // earlier stay valid.
    loaded_.push_back(std::move(read).value());
    // Pairs with the acquire load in Current: a thread that sees this pointer also sees the
    // finished context.
    current_.store(loaded_.back().get(), std::memory_order_release);
    return {};
}

common::Result<std::unique_ptr<ssl::context>> TlsContexts::Read(const std::string& certFile,
                                                                const std::string& keyFile) {
    try {
        auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
        context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                             ssl::context::single_dh_use);
        context->use_certificate_chain_file(certFile);
        // OpenSSL refuses a key that does not belong to the certificate just loaded.
        context->use_private_key_file(keyFile, ssl::context::pem);
        return context;
    } catch (const std::exception& e) {
        return common::Error{"TLS certificate " + certFile + " or key " + keyFile + ": " + e.what()};
    }
}

}  // namespace server
