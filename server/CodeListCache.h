#pragma once
// The encoded reply to GET /codes, built once per change instead of once per request. Writers call
// Reload after their change has committed (and before they acknowledge it), so a client that reads
// after its own write sees it; reloads are serialised, so the newest reload always publishes the
// newest committed list. Current() is cheap and safe from any thread.
#include <memory>
#include <mutex>
#include <string>

#include "common/Result.h"
#include "server/Store.h"

namespace server {

struct CodeListReply {
    std::string body;  // the whole envelope, ready to send
    std::string etag;  // strong validator, quoted: the hash of `body`, equal across instances
};

class CodeListCache {
public:
    explicit CodeListCache(Store& store);

    // Reads the list from the store and publishes it. On failure the old reply stays and the cache
    // is marked stale, so the next Current() tries again.
    kf::Status Reload();
    // The latest reply (never null after a successful first Reload).
    std::shared_ptr<const CodeListReply> Current();

    // The envelope for a list, as Reload builds it; for tests and benchmarks.
    static CodeListReply Encode(const std::vector<StoredCode>& codes);

private:
    Store& store_;
    std::mutex reloadLock_;  // serialises Reload
    std::mutex currentLock_;
    std::shared_ptr<const CodeListReply> current_;
    bool stale_ = true;
};

}  // namespace server
