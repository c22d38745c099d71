// Requests to the code service as the handler sees them, against a real SQLite store that holds a
// reader and an administrator with live sessions, so that the fuzzer reaches past authorisation
// into the body checks and the store. An input is a small text:
//
//   METHOD TARGET
//   Authorization: VALUE
//   If-None-Match: VALUE
//   Accept-Encoding: VALUE
//
//   BODY
//
// where "$ADMIN" and "$READER" in the header values stand for the live access tokens. Every
// reply must be the envelope with a status the API uses.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/ApiHandler.h"
#include "server/SqliteStore.h"

namespace {

class Service {
public:
    Service() {
        folder_ = std::filesystem::temp_directory_path() / ("keyfinch-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        auto opened = server::SqliteStore::Open((folder_ / "db.sqlite").string(), 2);
        if (!opened.ok()) {
            std::abort();
        }
        store_ = std::move(opened).value();
        AddAccount("reader", server::Role::Reader);
        AddAccount("admin", server::Role::Admin);
        sessions_ =
            std::make_unique<server::SessionService>(*store_, clock_, hasher_, server::SessionLifetimes{});
        cache_ = std::make_unique<server::EncodedCodeList>(*store_);
        (void)cache_->Reload();
        handler_ = std::make_unique<server::ApiHandler>(*store_, clock_, *sessions_, *cache_, nullptr);
        readerToken_ = SignIn("reader");
        adminToken_ = SignIn("admin");
    }
    ~Service() { std::filesystem::remove_all(folder_); }

    server::ApiReply Handle(std::string_view input) {
        server::ApiRequest request;
        const auto blank = input.find("\n\n");
        std::string_view head = input.substr(0, blank);
        request.body = blank == std::string_view::npos ? std::string{} : std::string(input.substr(blank + 2));
        bool first = true;
        while (!head.empty()) {
            const auto end = head.find('\n');
            const std::string_view line = head.substr(0, end);
            head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 1);
            if (first) {
                const auto space = line.find(' ');
                request.method = std::string(line.substr(0, space));
                request.target = space == std::string_view::npos ? "/" : std::string(line.substr(space + 1));
                first = false;
            } else if (line.starts_with("Authorization: ")) {
                request.authorization = WithTokens(line.substr(15));
            } else if (line.starts_with("If-None-Match: ")) {
                request.ifNoneMatch = WithTokens(line.substr(15));
            } else if (line.starts_with("Accept-Encoding: ")) {
                request.acceptEncoding = std::string(line.substr(17));
            }
        }
        return handler_->Handle(request);
    }

private:
    void AddAccount(const std::string& name, server::Role role) {
        if (!store_->AddAccount(name, role, hasher_.Hash(name + "-password").value()).ok()) {
            std::abort();
        }
    }

    std::string SignIn(const std::string& name) {
        auto session = sessions_->Create(name, name + "-password");
        if (!session.ok()) {
            std::abort();
        }
        return session.value().access_token;
    }

    std::string WithTokens(std::string_view value) const {
        std::string text(value);
        for (const auto& [mark, token] :
             {std::pair{"$ADMIN", &adminToken_}, std::pair{"$READER", &readerToken_}}) {
            for (auto at = text.find(mark); at != std::string::npos;
                 at = text.find(mark, at + token->size())) {
                text.replace(at, std::string_view(mark).size(), *token);
            }
        }
        return text;
    }

    std::filesystem::path folder_;
    server::SystemUtcClock clock_;
    server::PasswordHasher hasher_{server::PasswordCost::Minimum};
    std::unique_ptr<server::SqliteStore> store_;
    std::unique_ptr<server::SessionService> sessions_;
    std::unique_ptr<server::EncodedCodeList> cache_;
    std::unique_ptr<server::ApiHandler> handler_;
    std::string readerToken_;
    std::string adminToken_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Service service;
    const server::ApiReply reply =
        service.Handle(std::string_view(reinterpret_cast<const char*>(data), size));
    if (reply.status < 200 || reply.status > 599) {
        std::abort();
    }
    if (reply.status == 304 || reply.Body().empty()) {
        return 0;  // not modified, or a reply to HEAD: no body to check
    }
    if (reply.Header("Content-Encoding") == "gzip") {
        if (!reply.Body().starts_with("\x1f\x8b")) {
            std::abort();  // said to be gzip-coded, and is not
        }
        return 0;
    }
    const auto envelope = nlohmann::json::parse(reply.Body(), nullptr, false);
    if (!envelope.is_object() || envelope.value("statusCode", 0) != reply.status) {
        std::abort();
    }
    return 0;
}
