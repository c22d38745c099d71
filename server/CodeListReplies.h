#pragma once
// The replies to GET /codes for one published list, made once per list and then only handed out:
// the 200 and the 304, each as plain JSON and gzip-coded (a distinct ETag per form, both under
// "Vary: Accept-Encoding"), each also in wire form (see WireReply). A thread keeps the forms of the
// last list it served, so serving a list it has seen takes no lock and touches no counter that
// another thread writes. Thread-safe.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/EncodedCodeList.h"
#include "server/HttpExchange.h"
#include "server/SealedMemFile.h"
#include "server/WireReply.h"

namespace server {

class CodeListReplies {
public:
    // The reply for `list` to a client whose Accept-Encoding allows gzip or not, 304 when
    // `ifNoneMatch` matches the ETag of the form chosen.
    ApiReply Reply(const std::shared_ptr<const CodeListReply>& list, bool gzip, std::string_view ifNoneMatch);

    // The ETag of a list's gzip form: the plain one with "-gz" inside the quotes.
    static std::string GzipEtag(std::string_view plainEtag);

private:
    struct Form {
        std::string etag;
        std::string_view body;
        std::vector<std::pair<std::string, std::string>> okHeaders;
        std::vector<std::pair<std::string, std::string>> notModifiedHeaders;
        WireReply ok;
        WireReply notModified;
        std::unique_ptr<SealedMemFile> bodyFile;  // the body for sendfile(2); ok.bodyFd points into it
    };
    struct Forms {
        std::shared_ptr<const CodeListReply> list;  // also keeps the list's address from being reused
        std::string gzipBody;
        Form plain;
        Form gzip;
        bool hasGzip = false;  // false only when compressing failed: gzip clients get the plain form
    };
    // A thread's own handle on the shared forms: replies point into the forms through it, so the
    // reference counts they change are the thread's alone.
    struct Local {
        std::shared_ptr<const Forms> forms;
    };

    static std::shared_ptr<const Forms> Build(const std::shared_ptr<const CodeListReply>& list);
    std::shared_ptr<const Forms> Shared(const std::shared_ptr<const CodeListReply>& list);

    std::mutex slotLock_;  // held only to read or replace latest_
    std::shared_ptr<const Forms> latest_;
    std::mutex buildLock_;  // one thread builds the forms of a new list; the others wait for them
};

}  // namespace server
