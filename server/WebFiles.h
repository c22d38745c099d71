#pragma once
// The web page's files (page, script, style, manifest, icons, service worker), read once from a
// folder at start and then kept ready in memory, each plain and gzip-coded with its own ETag.
// Every file but the fixed-name ones (the page, the manifest, the service worker, robots.txt) is
// served under a name that carries a hash of its bytes ("app.1a2b3c4d.js"), cacheable for a year;
// the fixed-name files refer to them by those names (each quoted "/app.js" in them is rewritten)
// and are revalidated on every use. Every reply carries the page's security headers. Read only
// after Load: any thread.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Result.h"
#include "server/HttpExchange.h"

namespace server {

class WebFiles {
public:
    // Reads every file of a known type in `dir` (not its subfolders); the folder must hold index.html.
    static common::Result<WebFiles> Load(const std::filesystem::path& dir);

    // The reply to a GET or HEAD of the request's path ("/" is the page), or nothing when no file
    // has that path.
    std::optional<ApiReply> Reply(const ApiRequest& request) const;
    // The path a file is served under ("/app.1a2b3c4d.js" for "app.js"), or empty when unknown.
    std::string PathOf(std::string_view name) const;

    // The headers of every reply of the page: a policy allowing only this origin, no inline script.
    static const std::vector<std::pair<std::string, std::string>>& SecurityHeaders();

private:
    struct File {
        std::string contentType;
        std::string cacheControl;
        std::string body;
        std::string etag;
        std::string gzipBody;  // empty: sent plain only (images, or compressing did not help)
        std::string gzipEtag;
    };

    std::map<std::string, std::shared_ptr<const File>, std::less<>> byPath_;
    std::map<std::string, std::string, std::less<>> pathOfName_;
};

// Where the page's files are: `chosen` when given; else the installed folder beside the program
// (PREFIX/bin -> PREFIX/share/keyfinch-server/web) when it holds index.html; else `sourceTree`.
std::filesystem::path FindWebDir(const std::filesystem::path& chosen,
                                 const std::filesystem::path& executableDir,
                                 const std::filesystem::path& installedRelative,
                                 const std::filesystem::path& sourceTree);

}  // namespace server
