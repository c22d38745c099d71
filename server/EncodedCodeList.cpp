/*
 * Keeps each code as an encoded JSON fragment and joins the fragments into an immutable reply that
 * readers share. Upsert, Erase and the reloads change the fragments and the running digest under
 * lock_ and raise a change counter. PublishPending turns that state into the next reply, called by
 * Reload, by the background thread or by a reader that finds the counters apart. Where locks nest,
 * reloadLock_ or publishLock_ is taken before lock_, never after it.
 */
#include "server/EncodedCodeList.h"

#include "server/CodeJson.h"
#include "server/ReplyEnvelope.h"
#include "server/StoredText.h"

namespace server {
namespace {

const EnvelopeText& ListEnvelope() {
    static const EnvelopeText text = EnvelopeAroundArray(200, "shiftCodes");
    return text;
}

}  // namespace

// The thread starts during construction, so the members PublishInBackground uses must be declared
// before publisher_.
EncodedCodeList::EncodedCodeList(Store& store, std::chrono::milliseconds publishDelay)
    : store_(store), publishDelay_(publishDelay), publisher_([this] { PublishInBackground(); }) {}

EncodedCodeList::~EncodedCodeList() {
    {
        // Set under lock_, so the publisher cannot test its condition, miss the notification and
        // then sleep through the join.
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    publisher_.join();
}

// The fragment holds the repaired code for display and the fields as stored. ApplyLocked compares
// the latter; against repaired texts, a repaired code would look changed at every reload.
EncodedCodeList::FragmentPtr EncodedCodeList::MakeFragment(const StoredCode& code, std::string* repaired) {
    StoredCode shown = code;
    std::string texts = RepairCodeTexts(shown.fields);
    std::string json = CodeObject(shown).dump();
    const auto hash = ListDigest::HashItem(json);
    if (repaired != nullptr) {
        *repaired = std::move(texts);
    }
    return std::make_shared<const Fragment>(Fragment{std::move(shown), code.fields, std::move(json), hash});
}

// Reports a repaired code once per id, however often it is encoded. The callback runs outside
// reportedLock_, but with lock_ held when ApplyLocked is the caller, so it must not call back into
// methods that take lock_.
EncodedCodeList::FragmentPtr EncodedCodeList::MakeReportedFragment(const StoredCode& code) {
    std::string repaired;
    auto fragment = MakeFragment(code, &repaired);
    if (!repaired.empty() && reportRepaired_) {
        bool first = false;
        {
            std::lock_guard lock(reportedLock_);
            first = reported_.insert(code.id).second;
        }
        if (first) {
            reportRepaired_(code.id, repaired);
        }
    }
    return fragment;
}

CodeListReply EncodedCodeList::Join(const std::vector<FragmentPtr>& fragments, const ListDigest& digest) {
    const std::string& prefix = ListEnvelope().prefix;
    const std::string& suffix = ListEnvelope().suffix;
    // One byte per fragment covers the commas: three fragments need two, so the body never
    // outgrows its reservation.
    std::size_t size = prefix.size() + suffix.size() + fragments.size();
    for (const auto& fragment : fragments) {
        size += fragment->json.size();
    }
    CodeListReply reply;
    reply.body.reserve(size);
    reply.codes.reserve(fragments.size());
    reply.body += prefix;
    bool first = true;
    for (const auto& fragment : fragments) {
        if (!first) {
            reply.body += ',';
        }
        first = false;
        reply.body += fragment->json;
        reply.codes.push_back(fragment->code);
    }
    reply.body += suffix;
    reply.etag = digest.Tag();
    return reply;
}

CodeListReply EncodedCodeList::Encode(const std::vector<StoredCode>& codes) {
    // Keyed by id, so of codes with the same id the last one counts.
    Fragments byId;
    for (const auto& code : codes) {
        byId[code.id] = MakeFragment(code);
    }
    std::vector<FragmentPtr> ordered;
    ListDigest digest;
    for (const auto& [id, fragment] : byId) {
        ordered.push_back(fragment);
        digest.Add(fragment->hash);
    }
    return Join(ordered, digest);
}

void EncodedCodeList::OnChanged(std::function<void()> listener) {
    std::lock_guard lock(lock_);
    onChanged_ = std::move(listener);
}

// Needs lock_ held. pending_ repeats the counter so that Current can compare without the lock. The
// listener also runs under lock_ and must not take it again.
void EncodedCodeList::ChangedLocked() {
    ++changes_;
    pending_.store(changes_, std::memory_order_release);
    if (onChanged_) {
        onChanged_();  // after the change is marked, so a read it prompts includes it
    }
    if (publisherIdle_) {
        publisherIdle_ = false;
        changed_.notify_one();
    }
}

// Reads the store with lock_ held, so no change slips in between. A Reload in progress is told to
// discard its own, possibly older, list.
common::Status EncodedCodeList::ReloadLocked() {
    if (tracking_) {
        reloadedMeanwhile_ = true;
    }
    return ApplyLocked(store_.ListCodes());
}

void EncodedCodeList::TouchedLocked(int id) {
    if (tracking_) {
        touched_.insert(id);
    }
}

common::Status EncodedCodeList::ApplyLocked(common::Result<std::vector<StoredCode>> codes) {
    if (!codes.ok()) {
        // The kept fragments stay in use after a failed load; the flag makes later calls try
        // again.
        stale_ = true;
        return common::Error{codes.error()};
    }
    // Only codes that differ from the kept ones are encoded again, and an unchanged list is not
    // published again: a reload after every change elsewhere costs a read, not the whole list.
    Fragments fresh;
    // Hashes are added here in another order than Upsert adds them, so the tag must not depend on
    // order.
    ListDigest digest;
    bool differs = stale_;
    // Carries over what changed during the read. An id erased meanwhile has no kept fragment, and
    // the loop below skips it, so it stays gone.
    for (const int id : touched_) {
        if (const auto kept = fragments_.find(id); kept != fragments_.end()) {
            fresh.emplace(id, kept->second);
            digest.Add(kept->second->hash);
        }
    }
    for (auto& code : codes.value()) {
        if (touched_.count(code.id) > 0) {
            continue;  // changed here while the list was read: the kept state is newer
        }
        const auto kept = fragments_.find(code.id);
        FragmentPtr fragment;
        if (kept != fragments_.end() && kept->second->stored == code.fields) {
            fragment = kept->second;
        } else {
            fragment = MakeReportedFragment(code);
            differs = true;
        }
        digest.Add(fragment->hash);
        fresh.emplace_hint(fresh.end(), code.id, std::move(fragment));
    }
    // Catches removals: with 1, 2 and 3 kept and 1 and 2 read unchanged, only the sizes, 2 against
    // 3, show a difference.
    differs = differs || fresh.size() != fragments_.size();
    stale_ = false;
    if (differs) {
        fragments_ = std::move(fresh);
        digest_ = digest;
        ChangedLocked();
    }
    return {};
}

common::Status EncodedCodeList::Reload() {
    common::Status loaded;
    {
        // One reload at a time, since tracking_ and touched_ describe a single read.
        std::lock_guard reloading(reloadLock_);
        {
            std::lock_guard lock(lock_);
            tracking_ = true;
        }
        // If this read returns the old code 7 while Upsert stores a new one, touched_ holds 7 and
        // the new fragment survives.
        auto codes = store_.ListCodes();  // changes made meanwhile go on, and are noted
        std::lock_guard lock(lock_);
        tracking_ = false;
        if (!reloadedMeanwhile_) {
            loaded = ApplyLocked(std::move(codes));
        }
        touched_.clear();
        reloadedMeanwhile_ = false;
    }
    if (loaded.ok()) {
        PublishPending();
    }
    return loaded;
}

// The store must be written before this call, because a stale list is reloaded from it instead.
// The reply is not rebuilt here; the next read or the publisher does that.
void EncodedCodeList::Upsert(const StoredCode& code) {
    auto fragment = MakeReportedFragment(code);  // outside the lock: encoding is the costly part
    std::lock_guard lock(lock_);
    if (stale_) {
        (void)ReloadLocked();  // the store already holds this change
        return;
    }
    TouchedLocked(code.id);
    auto& slot = fragments_[code.id];
    if (slot) {
        digest_.Remove(slot->hash);
    }
    digest_.Add(fragment->hash);
    slot = std::move(fragment);
    ChangedLocked();
}

void EncodedCodeList::Erase(int id) {
    std::lock_guard lock(lock_);
    if (stale_) {
        (void)ReloadLocked();
        return;
    }
    // Noted even when the id is unknown here, or a running Reload that read it before its removal
    // would bring it back.
    TouchedLocked(id);
    const auto it = fragments_.find(id);
    if (it == fragments_.end()) {
        return;
    }
    digest_.Remove(it->second->hash);
    fragments_.erase(it);
    ChangedLocked();
}

// Callers queue on publishLock_; one that waited while another published its change finds the
// counters equal and returns without joining.
void EncodedCodeList::PublishPending() {
    std::lock_guard publishing(publishLock_);
    std::vector<FragmentPtr> snapshot;
    ListDigest digest;
    std::uint64_t changes = 0;
    {
        // Only pointers are copied under the lock, so writers wait for the snapshot, not the join.
        std::lock_guard lock(lock_);
        changes = changes_;
        if (changes == publishedChanges_) {
            return;
        }
        snapshot.reserve(fragments_.size());
        for (const auto& [id, fragment] : fragments_) {
            snapshot.push_back(fragment);
        }
        digest = digest_;
    }
    CodeListReply joined = Join(snapshot, digest);
    joined.version = ++version_;
    joined.published = std::time(nullptr);
    auto reply = std::make_shared<const CodeListReply>(std::move(joined));
    // The reply is stored before published_ is raised, so a reader that sees the new count also
    // gets the new reply. If changes_ goes from 5 to 6 during the join, 5 is recorded and the next
    // read publishes again.
    current_.store(std::move(reply));
    publishedChanges_ = changes;
    published_.store(changes, std::memory_order_release);
}

void EncodedCodeList::PublishInBackground() {
    std::unique_lock lock(lock_);
    while (!stopping_) {
        if (changes_ != published_.load(std::memory_order_acquire)) {
            // Changes keep coming in a burst: they are gathered for a while and published together.
            changed_.wait_for(lock, publishDelay_, [this] { return stopping_; });
            if (stopping_) {
                break;
            }
            if (readSincePublished_.exchange(false, std::memory_order_relaxed)) {
                // PublishPending takes publishLock_ and then lock_, so calling it with lock_ held
                // would deadlock.
                lock.unlock();
                PublishPending();
                lock.lock();
                continue;
            }
        }
        // Nothing to publish, or nobody reading: wait for the next change (a read meanwhile
        // publishes for itself).
        publisherIdle_ = true;
        changed_.wait(lock, [this] { return stopping_ || !publisherIdle_; });
    }
}

std::shared_ptr<const CodeListReply> EncodedCodeList::Current() {
    // Tested first so that frequent readers do not all write the same shared flag.
    if (!readSincePublished_.load(std::memory_order_relaxed)) {
        readSincePublished_.store(true, std::memory_order_relaxed);
    }
    if (stale_.load(std::memory_order_acquire)) {
        std::unique_lock lock(lock_, std::try_to_lock);
        // Only retry a failed load when nobody else holds the list; readers never queue behind the store.
        if (lock.owns_lock() && stale_) {
            (void)ReloadLocked();
        }
    }
    if (pending_.load(std::memory_order_acquire) != published_.load(std::memory_order_acquire)) {
        PublishPending();  // a change made before this read is in what it returns
    }
    return current_.load();
}

// Takes the tag from the running digest without joining a body, so it already covers changes not
// yet published.
std::string EncodedCodeList::CurrentTag() {
    if (!stale_.load(std::memory_order_acquire)) {
        std::lock_guard lock(lock_);
        if (!stale_) {
            return digest_.Tag();
        }
    }
    // lock_ has been released here, as Current may try to take it.
    const auto list = Current();  // tries the load again, as a read does
    return list ? list->etag : std::string();
}

}  // namespace server
