#pragma once
// The list version for open event streams (GET /events): a stream is a slot taken from the hub,
// at most `maxStreams` at once, that hears the version of the code list (its ETag) each time it
// changes. The cache tells the hub of a change from its writer; the hub's own thread gathers a
// burst of changes for a moment, reads the list's ETag once (without building the reply) and
// tells every stream whose list it is not, so neither the writer nor an I/O thread ever waits on
// the streams. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "server/EncodedCodeList.h"

namespace server {

class EventHub;

// One open stream's place in the hub; leaving it (the destructor) frees the slot. Owned by the
// connection that streams.
class EventStream {
public:
    using Listener = std::function<void(const std::string& version)>;
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // `listener` hears each version after the one returned (the current one, the stream's first
    // event), on the hub's thread; it must return quickly.
    std::string Listen(Listener listener);
    std::chrono::seconds Heartbeat() const;

private:
    friend class EventHub;
    explicit EventStream(EventHub& hub) : hub_(hub) {}

    EventHub& hub_;
    Listener listener_;  // under the hub's lock
};

class EventHub {
public:
    // A burst of changes within `gather` is told as one version.
    EventHub(EncodedCodeList& codes, std::size_t maxStreams, std::chrono::seconds heartbeat,
             std::chrono::milliseconds gather = std::chrono::milliseconds{50});
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // The list may have changed; called by the cache under its lock, so it only wakes the thread.
    void ListChanged();
    // A slot for one more stream, or null when `maxStreams` are open.
    std::shared_ptr<EventStream> Open();
    std::size_t OpenStreams() const;
    std::chrono::seconds Heartbeat() const { return heartbeat_; }

private:
    friend class EventStream;
    void Leave(EventStream* stream);
    void Run();

    EncodedCodeList& codes_;
    const std::size_t maxStreams_;
    const std::chrono::seconds heartbeat_;
    const std::chrono::milliseconds gather_;

    mutable std::mutex lock_;
    std::unordered_set<EventStream*> streams_;
    std::string version_;  // the version last told
    bool changed_ = false;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread thread_;  // last: started once everything it reads is ready
};

}  // namespace server
