/*
 * Builds the code list's reply from per-code JSON fragments and swaps it in as one immutable
 * object. Upsert and Erase edit the fragments, ReloadLocked replaces them all, and each then calls
 * Publish, which joins them under the next version. Readers take the published pointer and keep a
 * consistent reply even if a newer one replaces it. While the stale flag is set, changes and reads
 * try a full reload first.
 */
#include "server/CodeListCache.h"

#include <sodium.h>

#include <array>

#include "server/CodeJson.h"
#include "server/ReplyEnvelope.h"

namespace server {
namespace {

const EnvelopeText& ListEnvelope() {
    static const EnvelopeText text = EnvelopeAroundArray(200, "shiftCodes");
    return text;
}

std::string EncodeCode(const StoredCode& code) {
    return CodeObject(code).dump();
}

}  // namespace

CodeListCache::CodeListCache(Store& store) : store_(store) {}

CodeListReply CodeListCache::Join(const Fragments& fragments) {
    const std::string& prefix = ListEnvelope().prefix;
    const std::string& suffix = ListEnvelope().suffix;
    // One byte per fragment covers the commas: three codes need two, so the reservation is at most
    // one byte too large and the body never regrows.
    std::size_t size = prefix.size() + suffix.size() + fragments.size();
    for (const auto& [id, fragment] : fragments) {
        size += fragment.json.size();
    }
    CodeListReply reply;
    reply.body.reserve(size);
    reply.codes.reserve(fragments.size());
    reply.body += prefix;
    bool first = true;
    for (const auto& [id, fragment] : fragments) {
        if (!first) {
            reply.body += ',';
        }
        first = false;
        reply.body += fragment.json;
        reply.codes.push_back(fragment.code);
    }
    reply.body += suffix;
    std::array<unsigned char, 16> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(reply.body.data()),
                       reply.body.size(), nullptr, 0);
    // Two hex digits per hash byte and a terminating zero: 16 bytes need 33 characters.
    std::array<char, hash.size() * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    reply.etag = std::string("\"") + hex.data() + "\"";
    return reply;
}

CodeListReply CodeListCache::Encode(const std::vector<StoredCode>& codes) {
    Fragments fragments;
    for (const auto& code : codes) {
        fragments.emplace(code.id, Fragment{code, EncodeCode(code)});
    }
    return Join(fragments);
}

void CodeListCache::Publish() {
    CodeListReply joined = Join(fragments_);
    // Must run with lock_ held, which keeps versions in the order of publication. Version and time
    // are set after the hash, so they do not affect the etag.
    joined.version = ++version_;
    joined.published = std::time(nullptr);
    auto reply = std::make_shared<const CodeListReply>(std::move(joined));
    current_.store(std::move(reply));
}

kf::Status CodeListCache::ReloadLocked() {
    auto codes = store_.ListCodes();
    if (!codes.ok()) {
        // fragments_ and the published reply are left as they were, so readers keep getting the
        // last good list.
        stale_ = true;
        return kf::Error{codes.error()};
    }
    Fragments fresh;
    for (const auto& code : codes.value()) {
        fresh.emplace(code.id, Fragment{code, EncodeCode(code)});
    }
    fragments_ = std::move(fresh);
    stale_ = false;
    Publish();
    return {};
}

kf::Status CodeListCache::Reload() {
    std::lock_guard lock(lock_);
    return ReloadLocked();
}

void CodeListCache::Upsert(const StoredCode& code) {
    std::lock_guard lock(lock_);
    // A failed load means fragments_ may lack other changes, so patching one entry could publish
    // an incomplete list.
    if (stale_) {
        (void)ReloadLocked();  // the store already holds this change
        return;
    }
    fragments_[code.id] = Fragment{code, EncodeCode(code)};
    Publish();
}

void CodeListCache::Erase(int id) {
    std::lock_guard lock(lock_);
    if (stale_) {
        (void)ReloadLocked();
        return;
    }
    fragments_.erase(id);
    Publish();
}

std::shared_ptr<const CodeListReply> CodeListCache::Current() {
    // stale_ starts true, so a first read can load the list itself. It is tested again under the
    // lock because another thread may have finished a reload in between.
    if (stale_) {
        std::unique_lock lock(lock_, std::try_to_lock);
        // Only retry a failed load when nobody else is loading; readers never queue behind the store.
        if (lock.owns_lock() && stale_) {
            (void)ReloadLocked();
        }
    }
    return current_.load();
}

}  // namespace server
