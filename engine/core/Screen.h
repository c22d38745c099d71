#pragma once
// The size in pixels of the surface the scene is drawn on (window or off-screen). The back end sets
// it before the first frame and on every resize; canvases follow it at the next layout. Main thread.
#include <cstdint>

namespace engine {

class Screen {
public:
    static constexpr int kDefaultWidth = 1080;
    static constexpr int kDefaultHeight = 1920;

    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetSize(int width, int height);
    // Grows with every change, so followers can tell they are out of date.
    std::uint64_t Version() const { return version_; }

private:
    int width_ = kDefaultWidth;
    int height_ = kDefaultHeight;
    std::uint64_t version_ = 0;
};

}  // namespace engine
