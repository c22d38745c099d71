#include "server/Commands.h"

#include <spdlog/spdlog.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <optional>

#include "server/CodeJson.h"
#include "server/CodeRules.h"
#include "server/DatabaseFile.h"
#include "server/DeliveryStore.h"
#include "server/EncodedCodeList.h"
#include "server/PasswordHasher.h"
#include "server/SqliteBackup.h"
#include "server/StoredText.h"
#include "server/TextRules.h"
#include "server/Tokens.h"

namespace server {
namespace {

constexpr std::size_t kMaxNameLength = kMaxAccountNameBytes;
constexpr std::size_t kMinPasswordCharacters = 12;
constexpr std::size_t kMaxPasswordBytes = 1024;

// The store, or null after telling `err` why; `exitCode` is then what the command exits with.
std::unique_ptr<Store> OpenOrReport(const std::string& database, int connections, DatabaseUse use,
                                    std::ostream& err, int& exitCode) {
    // Write permission is not tested here, even for commands that write. Such a problem shows up
    // in the store calls and ends with exit code 1 instead of kExitDatabaseUnusable.
    if (auto usable = CheckSqliteFile(database, use, /*writes=*/false); !usable.ok()) {
        err << "keyfinch-server: " << usable.error() << "\n";
        exitCode = kExitDatabaseUnusable;
        return nullptr;
    }
    auto store = OpenStore(database, connections);
    if (!store.ok()) {
        err << "keyfinch-server: " << store.error() << "\n";
        exitCode = 1;
        return nullptr;
    }
    return std::move(store).value();
}

// The plain ranges do not depend on the locale, as isalnum would. Tabs and line breaks are
// excluded, so an accepted name cannot break the tab-separated lines of ListAccounts.
bool ValidAccountName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-' || c == '@';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Turns terminal echo off for its lifetime.
class EchoOff {
public:
    // Does nothing when standard input is not a terminal, as with a pipe. active_ becomes true
    // only when the change took effect, so the destructor restores only what was changed here.
    EchoOff() {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            // Only ECHO is cleared. The terminal still collects a whole line and lets the user
            // correct it before it is read.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        }
    }
    bool Active() const { return active_; }

private:
    termios saved_{};
    bool active_ = false;
};

// The environment variable wins over `in`. If it is set but empty, the result is an empty string
// and `in` is not read; AddAccount refuses that just like the empty result that means the input
// had ended.
std::optional<std::string> ReadPassword(std::istream& in, std::ostream& err) {
    if (const char* fromEnv = std::getenv("KEYFINCH_PASSWORD")) {
        return std::string(fromEnv);
    }
    // Acts on the process's standard input, while the line is read from `in`; the two belong
    // together when the caller passes std::cin. Echo comes back when this object goes out of
    // scope, on the early return too.
    EchoOff echoOff;
    if (echoOff.Active()) {
        err << "Password: " << std::flush;
    }
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    // The user's Enter was not echoed, so the line break is written here to keep later output off
    // the prompt's line.
    if (echoOff.Active()) {
        err << "\n";
    }
    // getline removes only the "\n". Input ending in "\r\n" would otherwise leave a "\r" that
    // became part of the password.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

// Accepts "host:port" and, for IPv6, "[address]:port". `settings` is written only after both parts
// have passed, so a refused text leaves it unchanged.
bool ParseListenAddress(const std::string& text, ServeSettings& settings) {
    std::string host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        // For "[::1]:8080" the "]:" is found at 4. The host is the 3 characters from 1, "::1", and
        // the port starts at 6, "8080".
        const auto close = text.find("]:");
        if (close == std::string::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        port = std::string_view(text).substr(close + 2);
    } else {
        // The last colon separates the port, so "::1:8080" gives the host "::1". A colon in first
        // place means an empty host and is refused.
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            return false;
        }
        host = text.substr(0, colon);
        port = std::string_view(text).substr(colon + 1);
    }
    unsigned value = 0;
    // from_chars skips no spaces and takes no sign for an unsigned value. Comparing `end` refuses
    // trailing text such as "80x", and the range test refuses 65536; port 0 is accepted.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value > 65535) {
        return false;
    }
    settings.listenHost = host;
    settings.listenPort = static_cast<std::uint16_t>(value);
    return true;
}

// The name is checked before the password is asked for, and both before the store is opened. A
// refused entry therefore never creates a new database file.
int AddAccount(const std::string& database, const std::string& name, Role role, PasswordCost cost,
               std::istream& in, std::ostream& out, std::ostream& err) {
    if (!ValidAccountName(name)) {
        err << "keyfinch-server: an account name is 1 to 64 of the characters A-Z a-z 0-9 . _ - @\n";
        return 2;
    }
    const auto password = ReadPassword(in, err);
    if (!password || password->empty()) {
        err << "keyfinch-server: no password given (set KEYFINCH_PASSWORD or write it to standard input)\n";
        return 2;
    }
    if (password->size() > kMaxPasswordBytes) {
        err << "keyfinch-server: the password must be at most 1024 bytes\n";
        return 2;
    }
    if (CharacterCount(*password) < kMinPasswordCharacters) {
        err << "keyfinch-server: the password must be at least " << kMinPasswordCharacters << " characters\n";
        return 2;
    }
    // Only a starting value: OpenOrReport sets the exit code each time it returns null. The other
    // commands use the same pattern.
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MayCreate, err, failed);
    if (!store) {
        return failed;
    }
    const PasswordHasher hasher(cost);
    // The store receives only this hash, never the password itself.
    auto hash = hasher.Hash(*password);
    if (!hash.ok()) {
        err << "keyfinch-server: " << hash.error() << "\n";
        return 1;
    }
    auto added = store->AddAccount(name, role, hash.value());
    if (!added.ok()) {
        err << "keyfinch-server: " << added.error() << "\n";
        return 1;
    }
    out << "added " << RoleName(role) << " account " << name << "\n";
    return 0;
}

int ListAccounts(const std::string& database, std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto accounts = store->ListAccounts();
    if (!accounts.ok()) {
        err << "keyfinch-server: " << accounts.error() << "\n";
        return 1;
    }
    // Prints name, tab and role on each line. With no accounts it prints nothing and still
    // succeeds.
    for (const auto& account : accounts.value()) {
        out << account.name << "\t" << RoleName(account.role) << "\n";
    }
    return 0;
}

namespace {

// Waits until every running server has dropped the tokens of the removals so far: the servers
// still behind at `wait`'s end (none: all confirmed).
common::Result<std::vector<std::int64_t>> WaitForServersToDropRemovals(Store& store,
                                                                       std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    ASSIGN_OR_RETURN(const std::int64_t removals, store.AccountRemovals());
    for (;;) {
        ASSIGN_OR_RETURN(auto behind, store.ServersBehind(removals));
        if (behind.empty() || std::chrono::steady_clock::now() >= deadline) {
            return behind;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
}

}  // namespace

int RemoveAccount(const std::string& database, const std::string& name, std::chrono::seconds wait,
                  std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto removed = store->RemoveAccount(name);
    if (!removed.ok()) {
        err << "keyfinch-server: " << removed.error() << "\n";
        return 1;
    }
    if (!removed.value()) {
        err << "keyfinch-server: no account named " << name << "\n";
        return 1;
    }
    // Running servers drop the account's remembered tokens when they hear of it (SQLite's watcher
    // looks every 100 ms, PostgreSQL notifies at once) and then say so in the database: once all
    // that run have, none accepts them.
    const auto behind = WaitForServersToDropRemovals(*store, wait);
    out << "removed account " << name << " and its sessions\n";
    if (!behind.ok()) {
        err << "keyfinch-server: could not tell whether running servers still accept the account's "
               "tokens: "
            << behind.error() << "\n";
    } else if (!behind.value().empty()) {
        err << "keyfinch-server: " << behind.value().size() << " running server(s) did not confirm within "
            << wait.count() << " s that they dropped the account's tokens (instance";
        for (const auto instance : behind.value()) {
            err << " " << instance;
        }
        err << "); they may accept them until those expire\n";
    }
    return 0;
}

int ImportCodes(const std::string& database, const std::string& file, ImportMode mode, std::istream& in,
                std::ostream& out, std::ostream& err) {
    std::stringstream text;
    if (file == "-") {
        text << in.rdbuf();
    } else {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            err << "keyfinch-server: cannot read " << file << "\n";
            return 1;
        }
        text << stream.rdbuf();
    }
    const SystemUtcClock clock;
    auto codes = ParseCodeFile(text.str(), clock);
    if (!codes.ok()) {
        err << "keyfinch-server: " << file << ": " << codes.failure().detail << " (nothing imported)\n";
        return 1;
    }
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MayCreate, err, failed);
    if (!store) {
        return failed;
    }
    auto imported = store->ImportCodes(codes.value(), mode);
    if (!imported.ok()) {
        err << "keyfinch-server: " << imported.error() << " (nothing imported)\n";
        return 1;
    }
    out << "imported " << imported.value() << " codes\n";
    return 0;
}

int ExportCodes(const std::string& database, std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto codes = store->ListCodes();
    if (!codes.ok()) {
        err << "keyfinch-server: " << codes.error() << "\n";
        return 1;
    }
    nlohmann::ordered_json bodies = nlohmann::ordered_json::array();
    for (auto& code : codes.value()) {
        if (const auto repaired = RepairCodeTexts(code.fields); !repaired.empty()) {
            err << "keyfinch-server: code " << code.id << ": " << repaired
                << " not valid UTF-8, exported with U+FFFD in place of the bad bytes\n";
        }
        bodies.push_back(CodeBody(code.fields));
    }
    out << bodies.dump(2) << "\n";
    return 0;
}

namespace {

// The code store first (it brings the schema up to date), then the outgoing work beside it.
std::unique_ptr<DeliveryStore> OpenDeliveriesOrReport(const std::string& database, DatabaseUse use,
                                                      std::ostream& err, int& exitCode) {
    // This store is opened for its effect on the schema and closed again when the function
    // returns. The caller gets only the delivery store, which has its own connection to the same
    // database.
    auto store = OpenOrReport(database, 1, use, err, exitCode);
    if (!store) {
        return nullptr;
    }
    auto deliveries = OpenDeliveryStore(database);
    if (!deliveries.ok()) {
        err << "keyfinch-server: " << deliveries.error() << "\n";
        exitCode = 1;
        return nullptr;
    }
    return std::move(deliveries).value();
}

// The same rule as for account names, but without "@". The ends are inclusive: 64 characters pass,
// 65 do not.
bool ValidTopicName(const std::string& topic) {
    if (topic.empty() || topic.size() > kMaxNameLength) {
        return false;
    }
    return std::all_of(topic.begin(), topic.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

}  // namespace

int AddWebhook(const std::string& database, const std::string& url, const std::string& topic,
               WebhookFormat format, std::ostream& out, std::ostream& err) {
    // The address and the topic are checked before the store is opened, because opening may create
    // the database.
    if (auto usable = CheckWebhookUrl(url); !usable.ok()) {
        err << "keyfinch-server: " << usable.error() << "\n";
        return 2;
    }
    if (!ValidTopicName(topic)) {
        err << "keyfinch-server: a topic is 1 to 64 of the characters A-Z a-z 0-9 . _ -\n";
        return 2;
    }
    int failed = 1;
    auto store = OpenDeliveriesOrReport(database, DatabaseUse::MayCreate, err, failed);
    if (!store) {
        return failed;
    }
    // Made here, stored with the webhook and printed only after the store accepted it, so no
    // secret is shown for a webhook that does not exist.
    const std::string secret = NewWebhookSecret();
    auto added = store->AddWebhook(url, topic, format, secret);
    if (!added.ok()) {
        err << "keyfinch-server: " << added.error() << "\n";
        return 1;
    }
    out << "added webhook " << added.value() << " for topic " << topic << " (" << WebhookFormatName(format)
        << ")\nsecret: " << secret << "\nKeep the secret now: it is not shown again. Receivers check "
        << "X-Keyfinch-Signature with it.\n";
    return 0;
}

int ListWebhooks(const std::string& database, std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenDeliveriesOrReport(database, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto hooks = store->ListWebhooks();
    if (!hooks.ok()) {
        err << "keyfinch-server: " << hooks.error() << "\n";
        return 1;
    }
    // Five columns separated by tabs: id, address, topic, format and status. A failing webhook has
    // "failing: " in front of its last status, and an empty status is printed as "no deliveries
    // yet". The secret is not listed.
    for (const auto& hook : hooks.value()) {
        out << hook.id << "\t" << hook.url << "\t" << hook.topic << "\t" << WebhookFormatName(hook.format)
            << "\t" << (hook.failing ? "failing: " : "")
            << (hook.lastStatus.empty() ? "no deliveries yet" : hook.lastStatus) << "\n";
    }
    return 0;
}

int RemoveWebhook(const std::string& database, int id, std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenDeliveriesOrReport(database, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto removed = store->RemoveWebhook(id);
    if (!removed.ok()) {
        err << "keyfinch-server: " << removed.error() << "\n";
        return 1;
    }
    // The call worked but found no such id. This is reported as a failure, as in RemoveAccount, so
    // a script notices a mistyped number.
    if (!removed.value()) {
        err << "keyfinch-server: no webhook with id " << id << "\n";
        return 1;
    }
    out << "removed webhook " << id << " and its pending deliveries\n";
    return 0;
}

namespace {

// The file of a sqlite: URL, or empty after telling `err` why there is none to copy.
std::string SqliteFileOf(const std::string& database, std::ostream& err) {
    if (!database.starts_with("sqlite:")) {
        err << "keyfinch-server: backup and restore copy SQLite databases; back up PostgreSQL with "
               "pg_dump and restore with pg_restore (see the README)\n";
        return {};
    }
    const std::string path = database.substr(7);
    if (path.empty() || path == ":memory:") {
        err << "keyfinch-server: " << database << " has no file to copy\n";
        return {};
    }
    return path;
}

}  // namespace

int BackupDatabase(const std::string& database, const std::string& file, std::ostream& out,
                   std::ostream& err) {
    const std::string path = SqliteFileOf(database, err);
    if (path.empty()) {
        return 2;
    }
    if (auto usable = CheckSqliteFile(database, DatabaseUse::MustExist, /*writes=*/false); !usable.ok()) {
        err << "keyfinch-server: " << usable.error() << "\n";
        return kExitDatabaseUnusable;
    }
    if (std::filesystem::exists(file)) {
        err << "keyfinch-server: " << file << " exists; a backup never overwrites a file\n";
        return 2;
    }
    if (auto copied = CopySqliteDatabase(path, file); !copied.ok()) {
        err << "keyfinch-server: " << copied.error() << "\n";
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return 1;
    }
    out << "backed up " << path << " to " << file << " (integrity check: ok)\n";
    return 0;
}

int RestoreDatabase(const std::string& file, const std::string& database, RestoreMode mode, std::ostream& out,
                    std::ostream& err) {
    const std::string path = SqliteFileOf(database, err);
    if (path.empty()) {
        return 2;
    }
    if (!std::filesystem::is_regular_file(file)) {
        err << "keyfinch-server: no backup at " << file << "\n";
        return 2;
    }
    if (mode == RestoreMode::NewOnly && std::filesystem::exists(path)) {
        err << "keyfinch-server: a database exists at " << path
            << "; stop the server and add --replace to replace it\n";
        return 2;
    }
    if (auto copied = CopySqliteDatabase(file, path); !copied.ok()) {
        err << "keyfinch-server: " << copied.error() << "\n";
        return 1;
    }
    out << "restored " << file << " to " << path << " (integrity check: ok)\n";
    return 0;
}

}  // namespace server
