#pragma once
// A read-only copy of a kept reply body in an anonymous memory file, sealed against any change, so
// that a plain connection can hand it to the kernel with sendfile(2) instead of copying it through
// a user buffer for every request. Made once per body; the descriptor closes with the object.
#include <string_view>

namespace server {

class SealedMemFile {
public:
    // A sealed file holding `bytes`; an invalid one (Fd() < 0) when the system cannot make it, and
    // the body is then sent from memory.
    explicit SealedMemFile(std::string_view bytes);
    ~SealedMemFile();
    SealedMemFile(const SealedMemFile&) = delete;
    SealedMemFile& operator=(const SealedMemFile&) = delete;

    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace server
