#pragma once
// The checks made before a SQLite database is opened, so a mistyped path or a file that cannot be
// written is named at start instead of failing later (PostgreSQL databases are never created by us
// and need none). Any thread.
#include <string>

#include "common/Result.h"

namespace server {

// A database that is missing (where it may not be created) or cannot be written.
inline constexpr int kExitDatabaseUnusable = 2;

enum class DatabaseUse {
    MayCreate,  // account add, codes import, serve --create
    MustExist,  // a missing file is a mistyped path, not a wish for a new, empty database
};

// Its file exists unless it may be created, and for a server that writes it, the file and its
// folder (where SQLite keeps its journal) can be written.
common::Status CheckSqliteFile(const std::string& database, DatabaseUse use, bool writes);

}  // namespace server
