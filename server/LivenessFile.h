#pragma once
// Tells the processes sharing one SQLite file on a host which of them still run. Each holds a
// lock on one byte of a file beside the database (its instance number is the byte's offset) for
// as long as it lives; the kernel drops the lock when the process ends, however it ends, so a
// number whose byte nobody holds belongs to an instance that is gone. Open file description
// locks, so that two holders in one process are told apart too. Thread-safe.
#include <cstdint>
#include <memory>
#include <string>

#include "common/Result.h"

namespace server {

class LivenessFile {
public:
    // Opens (or creates, owner-only) the file at `path` and locks a byte nobody holds.
    static common::Result<std::unique_ptr<LivenessFile>> Hold(const std::string& path);
    ~LivenessFile();  // drops the lock
    LivenessFile(const LivenessFile&) = delete;
    LivenessFile& operator=(const LivenessFile&) = delete;

    // This holder's instance number, at least 1.
    std::int64_t Number() const { return number_; }
    // Whether a running process holds `number`'s byte; true when the kernel cannot tell.
    bool Alive(std::int64_t number) const;

private:
    LivenessFile(int fd, std::int64_t number) : fd_(fd), number_(number) {}

    const int fd_;
    const std::int64_t number_;
};

}  // namespace server
