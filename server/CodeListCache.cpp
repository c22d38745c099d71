#include "server/CodeListCache.h"

#include <sodium.h>

#include <array>

#include "server/CodeJson.h"

namespace server {

CodeListCache::CodeListCache(Store& store) : store_(store) {}

CodeListReply CodeListCache::Encode(const std::vector<StoredCode>& codes) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& code : codes) {
        list.push_back(CodeObject(code));
    }
    nlohmann::ordered_json envelope;
    envelope["statusCode"] = 200;
    envelope["success"] = true;
    envelope["messages"] = nlohmann::ordered_json::array();
    envelope["data"]["shiftCodes"] = std::move(list);

    CodeListReply reply;
    reply.body = envelope.dump();
    std::array<unsigned char, 16> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(reply.body.data()),
                       reply.body.size(), nullptr, 0);
    std::array<char, hash.size() * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    reply.etag = std::string("\"") + hex.data() + "\"";
    return reply;
}

kf::Status CodeListCache::Reload() {
    std::lock_guard serial(reloadLock_);
    auto codes = store_.ListCodes();
    if (!codes.ok()) {
        std::lock_guard lock(currentLock_);
        stale_ = true;
        return kf::Error{codes.error()};
    }
    auto reply = std::make_shared<const CodeListReply>(Encode(codes.value()));
    std::lock_guard lock(currentLock_);
    current_ = std::move(reply);
    stale_ = false;
    return {};
}

std::shared_ptr<const CodeListReply> CodeListCache::Current() {
    bool stale = false;
    {
        std::lock_guard lock(currentLock_);
        stale = stale_;
    }
    if (stale) {
        (void)Reload();  // a failure keeps the last good list; the store's error is logged by the writer
    }
    std::lock_guard lock(currentLock_);
    return current_;
}

}  // namespace server
