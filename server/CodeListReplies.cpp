#include "server/CodeListReplies.h"

#include "server/ApiHandler.h"
#include "server/Gzip.h"

namespace server {
namespace {

constexpr const char* kCacheControl = "private, no-cache";

// Bodies from this size on are also kept in a sealed file for sendfile(2). Below it, copying the
// body into the socket with the head in one gather write is cheaper than the second system call
// (measured: an 18 kB list went out at about 0.8x the rate by sendfile; a 180 kB one at 1.2x).
constexpr std::size_t kFileBodyFrom = 64 * 1024;

}  // namespace

std::string CodeListReplies::GzipEtag(std::string_view plainEtag) {
    if (plainEtag.size() >= 2 && plainEtag.back() == '"') {
        plainEtag.remove_suffix(1);
    }
    return std::string(plainEtag) + "-gz\"";
}

std::shared_ptr<const CodeListReplies::Forms> CodeListReplies::Build(
    const std::shared_ptr<const CodeListReply>& list) {
    auto forms = std::make_shared<Forms>();
    forms->list = list;
    auto compressed = GzipCompress(list->body);
    forms->hasGzip = compressed.ok();
    if (forms->hasGzip) {
        forms->gzipBody = std::move(compressed.value());
    }
    const auto fill = [](Form& form, std::string etag, std::string_view body, bool gzip) {
        form.etag = std::move(etag);
        form.body = body;
        form.notModifiedHeaders = {
            {"ETag", form.etag}, {"Cache-Control", kCacheControl}, {"Vary", "Accept-Encoding"}};
        form.okHeaders = form.notModifiedHeaders;
        if (gzip) {
            form.okHeaders.emplace_back("Content-Encoding", "gzip");
        }
        form.ok = WireReply::Make(200, form.okHeaders, body);
        form.notModified = WireReply::Make(304, form.notModifiedHeaders, {});
        if (body.size() >= kFileBodyFrom) {
            form.bodyFile = std::make_unique<SealedMemFile>(body);
            form.ok.bodyFd = form.bodyFile->Fd();
        }
    };
    fill(forms->plain, list->etag, list->body, false);
    if (forms->hasGzip) {
        fill(forms->gzip, GzipEtag(list->etag), forms->gzipBody, true);
    }
    return forms;
}

std::shared_ptr<const CodeListReplies::Forms> CodeListReplies::Shared(
    const std::shared_ptr<const CodeListReply>& list) {
    {
        std::lock_guard lock(slotLock_);
        if (latest_ && latest_->list == list) {
            return latest_;
        }
    }
    std::lock_guard building(buildLock_);
    {
        std::lock_guard lock(slotLock_);
        if (latest_ && latest_->list == list) {
            return latest_;  // built by another thread while this one waited
        }
    }
    auto forms = Build(list);
    std::lock_guard lock(slotLock_);
    // A reader that fetched an older list just now must not replace a newer one.
    if (!latest_ || latest_->list->version <= list->version) {
        latest_ = forms;
    }
    return forms;
}

ApiReply CodeListReplies::Reply(const std::shared_ptr<const CodeListReply>& list, bool gzip,
                                std::string_view ifNoneMatch) {
    thread_local std::shared_ptr<const Local> local;
    if (!local || local->forms->list != list) {
        local = std::make_shared<const Local>(Local{Shared(list)});
    }
    const Forms& forms = *local->forms;
    const Form& form = gzip && forms.hasGzip ? forms.gzip : forms.plain;
    ApiReply reply;
    if (!ifNoneMatch.empty() && EtagMatches(ifNoneMatch, form.etag)) {
        reply.status = 304;
        reply.headers = form.notModifiedHeaders;
        reply.wire = std::shared_ptr<const WireReply>(local, &form.notModified);
        return reply;
    }
    reply.status = 200;
    reply.headers = form.okHeaders;
    reply.sharedBody = std::shared_ptr<const std::string>(
        local, gzip && forms.hasGzip ? &forms.gzipBody : &forms.list->body);
    reply.wire = std::shared_ptr<const WireReply>(local, &form.ok);
    return reply;
}

}  // namespace server
