#pragma once
// The administration commands of keyfinch-server (serve is in CodeService), one function each,
// called by main after the command line is parsed. Each returns the process exit code and writes what a
// person reads to `out`/`err`. Run on the main thread.
#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

#include "server/Settings.h"
#include "server/Store.h"
#include "server/WebhookMessage.h"

namespace server {

// The password comes from the environment variable KEYFINCH_PASSWORD when set, else from the first
// line of standard input (read without echo from a terminal). Never from the command line.
int AddAccount(const std::string& database, const std::string& name, Role role, PasswordCost cost,
               std::istream& in, std::ostream& out, std::ostream& err);
int ListAccounts(const std::string& database, std::ostream& out, std::ostream& err);
// Waits up to `wait` for every running server to confirm it no longer accepts the account's
// tokens; a stderr line names those that did not (the account is removed either way).
int RemoveAccount(const std::string& database, const std::string& name, std::chrono::seconds wait,
                  std::ostream& out, std::ostream& err);

// FILE "-" reads standard input. All codes go in, or none.
int ImportCodes(const std::string& database, const std::string& file, ImportMode mode, std::istream& in,
                std::ostream& out, std::ostream& err);
int ExportCodes(const std::string& database, std::ostream& out, std::ostream& err);

// The secret is printed once, by add. Usage errors (an address or topic not taken) exit with 2.
int AddWebhook(const std::string& database, const std::string& url, const std::string& topic,
               WebhookFormat format, std::ostream& out, std::ostream& err);
int ListWebhooks(const std::string& database, std::ostream& out, std::ostream& err);
int RemoveWebhook(const std::string& database, int id, std::ostream& out, std::ostream& err);

// A consistent copy of a SQLite database into `file` while a server may keep writing it; the
// copy passes SQLite's integrity check. PostgreSQL databases are backed up with pg_dump.
int BackupDatabase(const std::string& database, const std::string& file, std::ostream& out,
                   std::ostream& err);
// The copy `file` made by BackupDatabase becomes the SQLite database (with the server stopped);
// an existing database is replaced only with ReplaceExisting.
enum class RestoreMode { NewOnly, ReplaceExisting };
int RestoreDatabase(const std::string& file, const std::string& database, RestoreMode mode, std::ostream& out,
                    std::ostream& err);

// "HOST:PORT" or "[V6]:PORT" into the settings' listen fields; false when it is neither.
bool ParseListenAddress(const std::string& text, ServeSettings& settings);

}  // namespace server
