/*
 * Reads the page's files into memory and answers requests from there. Load first settles the path
 * of each file, then rewrites the references inside the fixed-name files and builds the kept
 * records, so all paths are known before any text is changed. Reply finds the record by path,
 * picks the plain or gzip variant and shares the kept body with the reply. FindWebDir picks the
 * folder to load from.
 */
#include "server/WebFiles.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <sstream>

#include "server/AcceptEncoding.h"
#include "server/ApiHandler.h"
#include "server/CodeListReplies.h"
#include "server/Gzip.h"
#include "server/Routes.h"

namespace server {
namespace {

namespace fs = std::filesystem;

// The extension is matched exactly, so a file ending in ".HTML" has no type here and is left out
// by Load.
struct FileType {
    std::string_view extension;
    std::string_view contentType;
    bool text;  // worth compressing
};

constexpr std::array kTypes{
    FileType{".html", "text/html; charset=utf-8", true},
    FileType{".js", "text/javascript; charset=utf-8", true},
    FileType{".css", "text/css; charset=utf-8", true},
    FileType{".webmanifest", "application/manifest+json", true},
    FileType{".svg", "image/svg+xml", true},
    FileType{".txt", "text/plain; charset=utf-8", true},
    FileType{".png", "image/png", false},
    FileType{".ico", "image/x-icon", false},
};

// Files whose address must stay the same (the page itself, what a browser asks for by name).
constexpr std::array<std::string_view, 4> kFixedNames{"index.html", "sw.js", "manifest.webmanifest",
                                                      "robots.txt"};

// The browser may keep a copy but has to ask before using it; Reply then answers 304 when the ETag
// still matches.
constexpr std::string_view kRevalidate = "no-cache";
// Usable only for hashed names: changed bytes give a new path, so a cached copy never has to be
// refreshed.
constexpr std::string_view kForever = "public, max-age=31536000, immutable";

// In Load this one answer decides the path, whether the content is rewritten and the cache policy,
// so the three stay in step.
bool Fixed(std::string_view name) {
    for (const auto fixed : kFixedNames) {
        if (name == fixed) {
            return true;
        }
    }
    return false;
}

// hashBytes may be at most 32, the size of the hash array. The text is twice as long: 16 bytes
// give 32 characters, and 32 bytes fill 64 plus the terminator.
std::string Hex(std::string_view bytes, std::size_t hashBytes) {
    std::array<unsigned char, 32> hash{};
    crypto_generichash(hash.data(), hashBytes, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    std::array<char, 65> hex{};
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hashBytes);
    return hex.data();
}

// "app.js" with hash "1a2b3c4d" -> "app.1a2b3c4d.js".
std::string HashedName(const std::string& name, const std::string& hash) {
    // Splits at the last dot, so "a.min.js" becomes "a.min.", the hash and ".js". The name must
    // contain a dot, which the extension check in Load ensures.
    const auto dot = name.rfind('.');
    return name.substr(0, dot) + "." + hash + name.substr(dot);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. An empty search text would match everywhere; the caller passes a
    // quoted path.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& WebFiles::SecurityHeaders() {
    static const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
         "manifest-src 'self'; worker-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
    };
    return headers;
}

common::Result<WebFiles> WebFiles::Load(const fs::path& dir) {
    struct Read {
        std::string name;
        const FileType* type;
        std::string bytes;
    };
    std::vector<Read> files;
    std::error_code ec;
    // If the folder cannot be opened, ec is set and the loop runs zero times; the check after the
    // loop turns that into an error.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        const FileType* type = nullptr;
        for (const auto& known : kTypes) {
            if (known.extension == extension) {
                type = &known;
            }
        }
        if (type == nullptr || name.front() == '.') {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // A file that could not be opened fails here. An empty file sets the fail bit on the
        // output stream only, so it is kept with an empty body.
        if (!in) {
            return common::Error{"cannot read " + entry.path().string()};
        }
        files.push_back(Read{name, type, std::move(bytes).str()});
    }
    if (ec) {
        return common::Error{"cannot read the web folder " + dir.string() + ": " + ec.message()};
    }
    WebFiles web;
    // The hashed files first: the fixed ones name them.
    for (const auto& file : files) {
        // The hash is taken from the bytes as read. That fits what is served, because files with
        // hashed names are not rewritten below.
        web.pathOfName_[file.name] =
            "/" + (Fixed(file.name) ? file.name : HashedName(file.name, Hex(file.bytes, 4)));
    }
    if (!web.pathOfName_.contains("index.html")) {
        return common::Error{"no index.html in the web folder " + dir.string()};
    }
    for (auto& file : files) {
        if (Fixed(file.name)) {
            for (const auto& [name, path] : web.pathOfName_) {
                if (!Fixed(name)) {
                    // The quotes and the slash are part of the match: "/app.js" in quotes is
                    // replaced, while "/old/app.js" stays as it is.
                    ReplaceAll(file.bytes, "\"/" + name + "\"", "\"" + path + "\"");
                }
            }
        }
        auto kept = std::make_shared<File>();
        kept->contentType = file.type->contentType;
        kept->cacheControl = Fixed(file.name) ? kRevalidate : kForever;
        // Computed after the rewriting, so a changed script gives index.html a new ETag even when
        // its own file is the same.
        kept->etag = "\"" + Hex(file.bytes, 16) + "\"";
        if (file.type->text) {
            // A failed compression is no load error: the file is then sent plain, as when gzip
            // gains nothing.
            if (auto gzip = GzipCompress(file.bytes); gzip.ok() && gzip.value().size() < file.bytes.size()) {
                kept->gzipBody = std::move(gzip.value());
                kept->gzipEtag = CodeListReplies::GzipEtag(kept->etag);
            }
        }
        // Moved last, because the ETag and the compression above still read these bytes.
        kept->body = std::move(file.bytes);
        web.byPath_[web.pathOfName_[file.name]] = kept;
        // Both paths point at one record, so they share body and ETag.
        if (file.name == "index.html") {
            web.byPath_["/"] = kept;
        }
    }
    return web;
}

std::string WebFiles::PathOf(std::string_view name) const {
    const auto found = pathOfName_.find(name);
    return found == pathOfName_.end() ? std::string() : found->second;
}

std::optional<ApiReply> WebFiles::Reply(const ApiRequest& request) const {
    const auto found = byPath_.find(TargetPath(request.target));
    if (found == byPath_.end()) {
        return std::nullopt;
    }
    // The body pointer set below shares ownership with this record, so the text lives as long as a
    // reply still uses it.
    const std::shared_ptr<const File>& file = found->second;
    const bool gzip = !file->gzipBody.empty() && AcceptsGzip(request.acceptEncoding);
    // Each variant has its own ETag, so the comparison must use the one for the coding this client
    // would get.
    const std::string& etag = gzip ? file->gzipEtag : file->etag;
    ApiReply reply;
    reply.headers = SecurityHeaders();
    reply.headers.emplace_back("Content-Type", file->contentType);
    reply.headers.emplace_back("ETag", etag);
    reply.headers.emplace_back("Cache-Control", file->cacheControl);
    reply.headers.emplace_back("Vary", "Accept-Encoding");
    // Checked after the headers are added, so a 304 carries the ETag, cache policy and Vary too,
    // but no Content-Encoding or body.
    if (!request.ifNoneMatch.empty() && EtagMatches(request.ifNoneMatch, etag)) {
        reply.status = 304;
        return reply;
    }
    if (gzip) {
        reply.headers.emplace_back("Content-Encoding", "gzip");
    }
    // Points into the kept file: no copy per request.
    reply.sharedBody = std::shared_ptr<const std::string>(file, gzip ? &file->gzipBody : &file->body);
    return reply;
}

fs::path FindWebDir(const fs::path& chosen, const fs::path& executableDir, const fs::path& installedRelative,
                    const fs::path& sourceTree) {
    // An explicit choice is returned unchecked; a wrong one shows up as an error from Load instead
    // of being silently replaced by another folder.
    if (!chosen.empty()) {
        return chosen;
    }
    if (!executableDir.empty()) {
        // Joined and tidied as text alone: "/opt/x/bin" with "../share/web" gives
        // "/opt/x/share/web", without resolving symbolic links.
        const fs::path installed = (executableDir / installedRelative).lexically_normal();
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as absent instead of
        // throwing.
        if (fs::exists(installed / "index.html", ec)) {
            return installed;
        }
    }
    return sourceTree;
}

}  // namespace server
