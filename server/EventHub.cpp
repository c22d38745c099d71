#include "server/EventHub.h"

#include <utility>
#include <vector>

namespace server {

EventStream::~EventStream() {
    hub_.Leave(this);
}

std::string EventStream::Listen(Listener listener) {
    std::lock_guard lock(hub_.lock_);
    listener_ = std::move(listener);
    return hub_.version_;
}

std::chrono::seconds EventStream::Heartbeat() const {
    return hub_.Heartbeat();
}

EventHub::EventHub(EncodedCodeList& codes, std::size_t maxStreams, std::chrono::seconds heartbeat,
                   std::chrono::milliseconds gather)
    : codes_(codes),
      maxStreams_(maxStreams),
      heartbeat_(heartbeat),
      gather_(gather),
      version_(codes_.CurrentTag()),
      thread_([this] { Run(); }) {}

EventHub::~EventHub() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void EventHub::ListChanged() {
    bool gathering = false;
    {
        std::lock_guard lock(lock_);
        gathering = std::exchange(changed_, true);
    }
    if (!gathering) {
        wake_.notify_one();  // a change while the hub gathers would only wake it for nothing
    }
}

std::shared_ptr<EventStream> EventHub::Open() {
    std::lock_guard lock(lock_);
    if (stopping_ || streams_.size() >= maxStreams_) {
        return nullptr;
    }
    std::shared_ptr<EventStream> stream(new EventStream(*this));
    streams_.insert(stream.get());
    return stream;
}

std::size_t EventHub::OpenStreams() const {
    std::lock_guard lock(lock_);
    return streams_.size();
}

void EventHub::Leave(EventStream* stream) {
    std::lock_guard lock(lock_);
    streams_.erase(stream);
}

void EventHub::Run() {
    std::unique_lock lock(lock_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || changed_; });
        if (stopping_) {
            return;
        }
        // More changes of the same burst come in meanwhile and are told together.
        wake_.wait_for(lock, gather_, [this] { return stopping_; });
        if (stopping_) {
            return;
        }
        changed_ = false;
        lock.unlock();
        std::string version = codes_.CurrentTag();  // may read the store: never under the lock
        lock.lock();
        if (version.empty() || version == version_) {
            continue;  // changed and changed back, or a reload that found the same list
        }
        version_ = std::move(version);
        for (EventStream* stream : streams_) {
            if (stream->listener_) {
                stream->listener_(version_);
            }
        }
    }
}

}  // namespace server
