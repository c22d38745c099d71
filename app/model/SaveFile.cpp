/*
 * Moves one whole file between memory and disk with POSIX calls and reports failures as text built
 * from errno. A write goes to a sibling temporary file that is restricted, filled, synced and
 * closed before it is renamed over the target, and the folder is synced last so that the rename
 * itself survives a power cut. MoveAside and Delete end with the same folder sync and treat a
 * missing file as success. Descriptors are held by a small owner, so early returns close them too.
 */
#include "SaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kf {
namespace {

// Far beyond any real record; stops a wrong file (or a device node) from filling memory.
constexpr std::size_t kMaxSaveFileBytes = 64u << 20;

// Takes the error number as an argument so that errno is read at the call, before the path
// conversion and formatting here can change it.
std::string Describe(std::string_view what, const std::filesystem::path& path, int error) {
    return fmt::format("{} {}: {} (errno {})", what, path.string(), std::strerror(error), error);
}

// Closes a descriptor on every path out of a function.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the result: a delayed write error may only show up here.
    int Close() {
        const int result = ::close(fd_);
        // The descriptor is forgotten even when close fails, so the destructor can't close the
        // same number again after another open has reused it.
        fd_ = -1;
        return result;
    }

private:
    int fd_ = -1;
};

// Makes a rename or removal in `folder` durable.
common::Status SyncFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path; its folder is the current one.
    const std::filesystem::path target = folder.empty() ? std::filesystem::path(".") : folder;
    FileDescriptor dir{::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!dir.valid()) {
        return common::Error{Describe("Could not open folder", target, errno)};
    }
    if (::fsync(dir.get()) != 0) {
        return common::Error{Describe("Could not sync folder", target, errno)};
    }
    return common::Status::Ok();
}

common::Status WriteAll(int fd, std::string_view text, const std::filesystem::path& path) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return common::Error{Describe("Could not write", path, errno)};
        }
        // write may take only part of the text: if 6 of 10 bytes went out, the next turn sends the
        // remaining 4.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return common::Status::Ok();
}

}  // namespace

SaveFile::SaveFile(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path SaveFile::BadCopyPath() const {
    std::filesystem::path bad = path_;
    bad += ".bad";
    return bad;
}

std::filesystem::path SaveFile::TempPath() const {
    std::filesystem::path temp = path_;
    temp += ".tmp";
    return temp;
}

bool SaveFile::Exists() const {
    // The error_code overload reports failure without throwing; a path that cannot be examined
    // counts as absent.
    std::error_code error;
    return std::filesystem::exists(path_, error);
}

common::Result<std::string> SaveFile::Read() const {
    FileDescriptor file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!file.valid()) {
        return common::Error{Describe("Could not open", path_, errno)};
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return common::Error{Describe("Could not read", path_, errno)};
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        // Checked after each chunk, so the text passes the limit by at most one buffer; a file of
        // exactly 67108864 bytes is still accepted.
        if (text.size() > kMaxSaveFileBytes) {
            return common::Error{fmt::format("{} is larger than {} bytes; not a save file", path_.string(),
                                             kMaxSaveFileBytes)};
        }
    }
    return text;
}

common::Status SaveFile::Write(std::string_view text) const {
    // The temporary file shares the target's folder, so the rename stays within one file system
    // and is atomic. Its name is fixed, so two writes to one path must not overlap.
    const std::filesystem::path temp = TempPath();
    // A temporary file left by a crash is replaced; O_NOFOLLOW refuses a planted link.
    FileDescriptor file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (!file.valid()) {
        return common::Error{Describe("Could not create", temp, errno)};
    }
    // Callers build the message before this runs, so the errno in it is the failing call's and not
    // one left by unlink.
    auto fail = [&](std::string message) -> common::Status {
        ::unlink(temp.c_str());
        return common::Error{std::move(message)};
    };
    // The mode given to open applies only to a new file and is narrowed by the umask.
    if (::fchmod(file.get(), 0600) != 0) {
        return fail(Describe("Could not restrict", temp, errno));
    }
    if (common::Status written = WriteAll(file.get(), text, temp); !written) {
        return fail(written.error());
    }
    // Must come before the rename: otherwise a crash could leave the target's name pointing at
    // data that never reached the disk.
    if (::fsync(file.get()) != 0) {
        return fail(Describe("Could not flush", temp, errno));
    }
    if (file.Close() != 0) {
        return fail(Describe("Could not close", temp, errno));
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        return fail(Describe("Could not replace", path_, errno));
    }
    return SyncFolder(path_.parent_path());
}

common::Status SaveFile::MoveAside() const {
    const std::filesystem::path bad = BadCopyPath();
    if (::rename(path_.c_str(), bad.c_str()) != 0) {
        if (errno == ENOENT) {
            return common::Status::Ok();
        }
        const int error = errno;
        return common::Error{fmt::format("Could not move {} aside to {}: {} (errno {})", path_.string(),
                                         bad.string(), std::strerror(error), error)};
    }
    return SyncFolder(path_.parent_path());
}

common::Status SaveFile::Delete() const {
    if (::unlink(path_.c_str()) != 0) {
        if (errno == ENOENT) {
            return common::Status::Ok();
        }
        return common::Error{Describe("Could not delete", path_, errno)};
    }
    return SyncFolder(path_.parent_path());
}

}  // namespace kf
