#pragma once
// The window's size between runs: a small JSON file in the data folder ({"width":540,
// "height":960}), apart from the save file. A missing, unreadable or implausible file reads as
// nothing, so the window opens at its default size. Main thread only.
#include <filesystem>
#include <optional>

#include "common/Result.h"

namespace platform {

struct WindowSize {
    int width = 0;
    int height = 0;
};

class WindowSizeFile {
public:
    static constexpr const char* kFileName = "window.json";
    static constexpr int kLargest = 4096;

    explicit WindowSizeFile(std::filesystem::path path) : path_(std::move(path)) {}

    // Nothing unless both sides lie within minimum..kLargest.
    std::optional<WindowSize> Read(WindowSize minimum) const;
    common::Status Write(WindowSize size) const;

private:
    std::filesystem::path path_;
};

}  // namespace platform
