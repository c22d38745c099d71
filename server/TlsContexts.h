#pragma once
// The TLS certificate and key the server hands to new connections, loaded from their files at
// start and again on Reload (SIGHUP). A connection keeps the context it started with, so every
// context loaded stays alive with the server; a reload that fails keeps the current one.
// Reload is called from one thread at a time (the control thread); Current from any thread.
#include <atomic>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Result.h"

namespace server {

class TlsContexts {
public:
    static common::Result<std::unique_ptr<TlsContexts>> Load(const std::string& certFile,
                                                             const std::string& keyFile);

    // Reads both files again; on any fault (unreadable, not PEM, a key that is not the
    // certificate's) the context in use stays and the error says why.
    common::Status Reload();
    boost::asio::ssl::context* Current() const { return current_.load(std::memory_order_acquire); }

    TlsContexts(std::string certFile, std::string keyFile);

private:
    static common::Result<std::unique_ptr<boost::asio::ssl::context>> Read(const std::string& certFile,
                                                                           const std::string& keyFile);

    const std::string certFile_;
    const std::string keyFile_;
    std::mutex lock_;
    std::vector<std::unique_ptr<boost::asio::ssl::context>> loaded_;  // newest last
    std::atomic<boost::asio::ssl::context*> current_ = nullptr;
};

}  // namespace server
