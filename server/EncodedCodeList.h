#pragma once
// The encoded reply to GET /codes, kept ready instead of being built per request. Each code's JSON
// object is encoded and hashed once, when it changes, and kept by id. A change (Upsert/Erase,
// called after the change has committed and before it is acknowledged) only replaces its fragment
// and marks the list changed; the joined reply is built once, by the next Current() (so a client
// reads its own write) or by a background publish shortly after the change, never once per write.
// The ETag is a digest of the fragments' hashes (ListDigest), so it costs nothing per write and is
// equal across instances for the same list. Reload reads the whole list again (at start, after
// another instance changed it, or after a failure) without holding the fragments' lock, so the
// changes made meanwhile (which may be committed on an I/O thread) do not wait for a slow read; a
// code changed during the read keeps its newer kept state, so a reload never publishes a list
// older than a change applied meanwhile. A stored text that is not
// UTF-8 (a row written by another tool) is kept with U+FFFD in its place, and reported once.
// Thread-safe.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/Result.h"
#include "server/ListDigest.h"
#include "server/Store.h"

namespace server {

struct CodeListReply {
    std::string body;  // the whole envelope, ready to send
    std::string etag;  // strong validator, quoted: a digest of the codes' encodings, equal across instances
    // The same list as records in id order, for the other views of it (the public feeds).
    std::vector<StoredCode> codes;
    std::uint64_t version = 0;  // counts publications in this process; a new list has a new one
    std::time_t published = 0;  // when this instance published it
};

class EncodedCodeList {
public:
    // While the list is being read, changes are also published in the background `publishDelay`
    // after the first of them, so a read after a burst of writes usually finds the reply ready.
    // A list nobody reads is not joined at all.
    explicit EncodedCodeList(Store& store,
                             std::chrono::milliseconds publishDelay = std::chrono::milliseconds{200});
    ~EncodedCodeList();
    EncodedCodeList(const EncodedCodeList&) = delete;
    EncodedCodeList& operator=(const EncodedCodeList&) = delete;

    // Called, once per code, for a code whose texts were repaired: its id and the names of the
    // repaired texts. Set before the first Reload.
    void ReportRepairedTexts(std::function<void(int id, const std::string& texts)> report) {
        reportRepaired_ = std::move(report);
    }
    // Reads the whole list from the store and publishes it. On failure the old reply stays and the
    // cache is marked stale, so the next read or change tries again.
    common::Status Reload();
    // A code that was added or changed, or deleted, in a committed transaction.
    void Upsert(const StoredCode& code);
    void Erase(int id);
    // The latest reply, including every change made before this call (null only if no load has
    // ever succeeded).
    std::shared_ptr<const CodeListReply> Current();
    // The ETag of the list including every change made before this call, as Current() would give
    // it, without joining the reply (empty only if no load has ever succeeded): for those that
    // only tell which list is current.
    std::string CurrentTag();

    // The envelope for a list, byte for byte as the cache publishes it; for tests and benchmarks.
    static CodeListReply Encode(const std::vector<StoredCode>& codes);
    // `listener` hears of every change (and reload) as it is made, under the cache's lock: it must
    // only take note and return.
    void OnChanged(std::function<void()> listener);

private:
    struct Fragment {
        StoredCode code;    // as sent: texts that are not UTF-8 repaired
        CodeFields stored;  // as the store holds it, to tell a changed row from a kept one
        std::string json;   // the encoded code object
        ListDigest::ItemHash hash;
    };
    using FragmentPtr = std::shared_ptr<const Fragment>;
    using Fragments = std::map<int, FragmentPtr>;  // by id, in id order

    // The code's fragment, its texts repaired first where they are not UTF-8; `repaired` names them.
    static FragmentPtr MakeFragment(const StoredCode& code, std::string* repaired = nullptr);
    FragmentPtr MakeReportedFragment(const StoredCode& code);
    static CodeListReply Join(const std::vector<FragmentPtr>& fragments, const ListDigest& digest);
    common::Status ReloadLocked();
    // Replaces the fragments with `codes` as read, except those changed since the read began
    // (`touched_`), which are newer; nothing when a reload under the lock came in between.
    common::Status ApplyLocked(common::Result<std::vector<StoredCode>> codes);
    void TouchedLocked(int id);
    // Marks a change made under lock_ and wakes the background publisher.
    void ChangedLocked();
    // Builds and publishes the reply unless the published one already holds every change.
    void PublishPending();
    void PublishInBackground();

    Store& store_;
    const std::chrono::milliseconds publishDelay_;
    std::function<void(int, const std::string&)> reportRepaired_;
    std::mutex reportedLock_;
    std::set<int> reported_;  // codes whose repaired texts were reported

    std::mutex reloadLock_;  // one Reload at a time
    std::mutex lock_;        // held while changing the fragments (and for a retry after a failure)
    Fragments fragments_;
    // While Reload reads without lock_: the codes changed meanwhile, and whether a reload under
    // lock_ (after a failure) came in between.
    bool tracking_ = false;
    std::set<int> touched_;
    bool reloadedMeanwhile_ = false;
    ListDigest digest_;
    std::atomic<bool> stale_ = true;          // written under lock_
    std::uint64_t changes_ = 0;               // counts changes to fragments_
    std::atomic<std::uint64_t> pending_ = 0;  // changes_, readable without the lock
    std::condition_variable changed_;
    bool publisherIdle_ = false;  // the publisher waits for a change and must be woken
    bool stopping_ = false;
    std::function<void()> onChanged_;  // under lock_

    std::mutex publishLock_;                    // one publication at a time, so they go out in order
    std::uint64_t publishedChanges_ = 0;        // changes_ as of the current reply
    std::atomic<std::uint64_t> published_ = 0;  // the same, readable without a lock
    std::atomic<bool> readSincePublished_ = false;
    std::uint64_t version_ = 0;  // under publishLock_

    // Read by every request without a lock: a reader that waited for one here would hold up every
    // connection of its I/O thread.
    std::atomic<std::shared_ptr<const CodeListReply>> current_;

    std::thread publisher_;  // last: started once everything it reads is ready
};

}  // namespace server
