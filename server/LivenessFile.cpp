/*
 * Claims a random byte of a shared file with a write lock and asks the kernel whether other bytes
 * are locked. Hold passes the open descriptor and the number to the new object, whose destructor
 * closes the descriptor and so ends the lock.
 */
#include "server/LivenessFile.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace server {
namespace {

struct flock ByteOf(std::int64_t number, short type) {
    struct flock byte {};
    byte.l_type = type;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(number);
    byte.l_len = 1;
    return byte;  // l_pid stays 0, as open file description locks require
}

}  // namespace

common::Result<std::unique_ptr<LivenessFile>> LivenessFile::Hold(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return common::Error{"cannot open " + path + ": " + std::strerror(errno)};
    }
    if (sodium_init() < 0) {
        ::close(fd);
        return common::Error{"no random numbers for an instance number"};
    }
    // A number another holder has is refused at once; two tries in a row are all but impossible.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The draw is 0 to 0x7ffffffd, so numbers run from 1 to 0x7ffffffe.
        const std::int64_t number = std::int64_t{randombytes_uniform(0x7fff'fffe)} + 1;
        struct flock byte = ByteOf(number, F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &byte) == 0) {
            return std::unique_ptr<LivenessFile>(new LivenessFile(fd, number));
        }
        if (errno != EAGAIN && errno != EACCES) {
            // Copied first, since close may change errno.
            const std::string problem = std::strerror(errno);
            ::close(fd);
            return common::Error{"cannot lock " + path + ": " + problem};
        }
    }
    ::close(fd);
    return common::Error{"no free instance number in " + path};
}

LivenessFile::~LivenessFile() {
    ::close(fd_);
}

bool LivenessFile::Alive(std::int64_t number) const {
    if (number < 1) {
        return true;
    }
    struct flock byte = ByteOf(number, F_WRLCK);
    if (::fcntl(fd_, F_OFD_GETLK, &byte) != 0) {
        return true;
    }
    // The kernel sets F_UNLCK when nothing conflicts. A lock taken through fd_ itself never
    // conflicts, so this holder's own number gives false.
    return byte.l_type != F_UNLCK;
}

}  // namespace server
