/*
 * Looks at the file behind a sqlite: address before SQLite opens it and turns the first problem
 * found into an error naming the path or its folder. The tests go from existence to file type to
 * write access, and none of them creates or opens anything.
 */
#include "server/DatabaseFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace server {

common::Status CheckSqliteFile(const std::string& database, DatabaseUse use, bool writes) {
    namespace fs = std::filesystem;
    if (!database.starts_with("sqlite:")) {
        return {};
    }
    // Drops the seven characters of the prefix: "sqlite:data/k.db" leaves "data/k.db", whose
    // folder is "data".
    const std::string path = database.substr(7);
    if (path.empty() || path == ":memory:") {
        return {};
    }
    std::error_code ec;
    const auto status = fs::status(path, ec);
    fs::path folder = fs::path(path).parent_path();
    // A bare name such as "k.db" has an empty parent path, which access() would refuse, so the
    // current folder stands in.
    if (folder.empty()) {
        folder = ".";
    }
    if (!fs::exists(status)) {
        if (use == DatabaseUse::MustExist) {
            return common::Error{"no database at " + path +
                                 " (account add and codes import create one, so does serve --create)"};
        }
        return {};
    }
    if (fs::is_directory(status)) {
        return common::Error{"the database " + path + " is a folder, not a file"};
    }
    if (writes && access(path.c_str(), W_OK) != 0) {
        return common::Error{"the database " + path + " cannot be written: " + std::strerror(errno)};
    }
    if (writes && access(folder.c_str(), W_OK) != 0) {
        return common::Error{"the folder " + folder.string() +
                             " of the database cannot be written (SQLite keeps " +
                             "its journal there): " + std::strerror(errno)};
    }
    return {};
}

}  // namespace server
