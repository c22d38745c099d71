/*
 * Does colour arithmetic on 8-bit channels and parses hex colours. Faded and Lerp compute in float
 * and go back through Channel, which rounds and limits, while Tinted stays in integers.
 * ParseHexColor turns characters into digit values first and combines them into channels once all
 * of them have proved valid.
 */
#include "engine/gfx/Color.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

std::uint8_t Channel(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

}  // namespace

Color Color::Faded(float factor) const {
    return Color{r, g, b, Channel(static_cast<float>(a) * std::clamp(factor, 0.0f, 1.0f))};
}

Color Color::Tinted(const Color& tint) const {
    auto mul = [](std::uint8_t x, std::uint8_t y) {
        // Adding 127 rounds to nearest: 100 * 150 gives 15127 / 255 = 59, where plain division
        // would give 58. A factor of 255 leaves the other channel unchanged.
        return static_cast<std::uint8_t>((static_cast<unsigned>(x) * y + 127) / 255);
    };
    return Color{mul(r, tint.r), mul(g, tint.g), mul(b, tint.b), mul(a, tint.a)};
}

Color Lerp(const Color& from, const Color& to, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return Channel(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
    };
    return Color{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

std::optional<Color> ParseHexColor(std::string_view text) {
    if (text.empty() || text.front() != '#') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    int digits[8] = {};
    // Checking the length before the loop keeps the writes inside the eight entries of digits.
    if (text.size() != 3 && text.size() != 4 && text.size() != 6 && text.size() != 8) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto digit = HexDigit(text[i]);
        if (!digit) {
            return std::nullopt;
        }
        digits[i] = *digit;
    }
    Color color;
    if (text.size() <= 4) {
        // Doubles the digit, as the short form means: A is 10 * 17 = 170, which is 0xAA.
        auto expand = [](int d) { return static_cast<std::uint8_t>(d * 17); };
        color = Color{expand(digits[0]), expand(digits[1]), expand(digits[2]),
                      text.size() == 4 ? expand(digits[3]) : std::uint8_t{255}};
    } else {
        auto pair = [&](int i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
        // Without a fourth pair the colour is opaque.
        color = Color{pair(0), pair(2), pair(4), text.size() == 8 ? pair(6) : std::uint8_t{255}};
    }
    return color;
}

}  // namespace engine
