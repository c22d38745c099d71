#pragma once
// The encoded reply to GET /codes, kept ready instead of being built per request. Each code's JSON
// object is encoded once and kept by id; a change made here (Upsert/Erase, called after the change
// has committed and before it is acknowledged, so a client reads its own write) replaces one
// fragment and re-joins the reply, so a write costs no re-read of the whole list. Reload reads the
// whole list again (at start, after another instance changed it, or after a failure). All of these
// hold one lock while they read and publish, so a slow reload can never publish a list older than
// a change applied meanwhile. Current() is cheap and safe from any thread.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Result.h"
#include "server/Store.h"

namespace server {

struct CodeListReply {
    std::string body;  // the whole envelope, ready to send
    std::string etag;  // strong validator, quoted: the hash of `body`, equal across instances
    // The same list as records in id order, for the other views of it (the public feeds).
    std::vector<StoredCode> codes;
    std::uint64_t version = 0;  // counts publications in this process; a new list has a new one
    std::time_t published = 0;  // when this instance published it
};

class CodeListCache {
public:
    explicit CodeListCache(Store& store);

    // Reads the whole list from the store and publishes it. On failure the old reply stays and the
    // cache is marked stale, so the next read or change tries again.
    kf::Status Reload();
    // A code that was added or changed, or deleted, in a committed transaction.
    void Upsert(const StoredCode& code);
    void Erase(int id);
    // The latest reply (null only if no load has ever succeeded).
    std::shared_ptr<const CodeListReply> Current();

    // The envelope for a list, byte for byte as the cache publishes it; for tests and benchmarks.
    static CodeListReply Encode(const std::vector<StoredCode>& codes);

private:
    struct Fragment {
        StoredCode code;
        std::string json;  // the encoded code object
    };
    using Fragments = std::map<int, Fragment>;  // by id, in id order
    static CodeListReply Join(const Fragments& fragments);
    kf::Status ReloadLocked();
    void Publish();

    Store& store_;
    std::mutex lock_;  // held while reading the store, changing fragments_ and publishing
    Fragments fragments_;
    // Read by every request without a lock: a reader that waited for a lock here would hold up
    // every connection of its I/O thread.
    std::atomic<bool> stale_ = true;
    std::atomic<std::shared_ptr<const CodeListReply>> current_;
    std::uint64_t version_ = 0;
};

}  // namespace server
