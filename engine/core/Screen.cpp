/*
 * Raises the size to at least 1 x 1 and bumps the version only when the result differs.
 */
#include "engine/core/Screen.h"

#include <algorithm>

namespace engine {

void Screen::SetSize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        ++version_;
    }
}

}  // namespace engine
