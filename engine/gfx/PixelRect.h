#pragma once
// Points and rectangles in screen pixels (origin top-left, y down), the units the painter and
// the pointer work in. Plain value types; any thread.
#include <algorithm>

namespace engine {

struct PixelPoint {
    float x = 0;
    float y = 0;

    friend PixelPoint operator+(PixelPoint a, PixelPoint b) { return {a.x + b.x, a.y + b.y}; }
    friend PixelPoint operator-(PixelPoint a, PixelPoint b) { return {a.x - b.x, a.y - b.y}; }
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PixelRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;

    float Right() const { return x + w; }
    float Bottom() const { return y + h; }
    bool Empty() const { return w <= 0 || h <= 0; }
    // Half-open on the right and bottom edges, so neighbouring rectangles never both hold a point.
    bool Contains(PixelPoint p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    bool Intersects(const PixelRect& o) const {
        return x < o.Right() && o.x < Right() && y < o.Bottom() && o.y < Bottom();
    }
    PixelRect Intersection(const PixelRect& o) const {
        float left = std::max(x, o.x);
        float top = std::max(y, o.y);
        float right = std::min(Right(), o.Right());
        float bottom = std::min(Bottom(), o.Bottom());
        return {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
    }
    PixelRect Translated(PixelPoint d) const { return {x + d.x, y + d.y, w, h}; }

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelSize {
    int w = 0;
    int h = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace engine
