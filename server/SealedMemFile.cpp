#include "server/SealedMemFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace server {

SealedMemFile::SealedMemFile(std::string_view bytes) {
    const int fd = ::memfd_create("keyfinch-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return;
        }
        written += static_cast<std::size_t>(n);
    }
    // Sealed, the bytes can be sent while any connection still reads them, with no one able to
    // change them underneath.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SealedMemFile::~SealedMemFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace server
