#pragma once
// A fresh private folder for one test under $TMPDIR (or /tmp), removed with everything in it on
// destruction (also what a test made read-only). Unique per process and call, so tests stay
// independent under ctest -j. Header-only, so that test binaries without the other helpers have
// it too. Use from one thread.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kftest {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "keyfinch-test") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();  // no temp space: no test can run
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace kftest
