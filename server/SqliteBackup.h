#pragma once
// Whole-database copies of a SQLite database with SQLite's online backup API: the copy is one
// consistent snapshot even while a server keeps writing the source (its WAL lets the copy read
// alongside the writers), and is checked with PRAGMA integrity_check before it counts. Used by
// the backup and restore commands on the main thread.
#include <string>

#include "common/Result.h"

namespace server {

// Copies the database file `from` to `to` (replaced if it exists) and checks the copy.
common::Status CopySqliteDatabase(const std::string& from, const std::string& to);

}  // namespace server
