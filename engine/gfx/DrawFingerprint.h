#pragma once
// A running hash of drawing calls: what would be drawn, with its colours, places and clips, folded
// into 64 bits (FNV-1a). Two frames with equal fingerprints draw the same pixels, so a window can
// skip repainting a screen that did not change. Plain value type; any thread.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/gfx/Color.h"
#include "engine/gfx/PixelRect.h"

namespace engine {

class DrawFingerprint {
public:
    void Add(std::string_view bytes) {
        AddBytes(bytes.data(), bytes.size());
        Add(static_cast<std::uint64_t>(bytes.size()));  // "ab"+"c" differs from "a"+"bc"
    }
    void Add(std::uint64_t value) { AddBytes(&value, sizeof value); }
    void Add(float value) {
        // +0 and -0 draw alike.
        AddBytes(value == 0 ? &kZero : &value, sizeof value);
    }
    void Add(const void* pointer) {
        Add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
    }
    void Add(Color color) {
        Add(static_cast<std::uint64_t>(color.r) << 24 | static_cast<std::uint64_t>(color.g) << 16 |
            static_cast<std::uint64_t>(color.b) << 8 | color.a);
    }
    void Add(PixelPoint point) {
        Add(point.x);
        Add(point.y);
    }
    void Add(const PixelRect& rect) {
        Add(rect.x);
        Add(rect.y);
        Add(rect.w);
        Add(rect.h);
    }

    std::uint64_t Value() const { return hash_; }

private:
    static constexpr float kZero = 0;

    void AddBytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ULL;
        }
    }

    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace engine
