#pragma once
// An 8-bit RGBA colour as widgets and the painter use it, with the parsing the rich-text tags need.
// Plain value type; any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

struct Color {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    static constexpr Color Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                               std::uint8_t alpha = 255) {
        return Color{red, green, blue, alpha};
    }
    // 0xRRGGBB or, with `alpha`, any opacity.
    static constexpr Color Hex(std::uint32_t rgb, std::uint8_t alpha = 255) {
        return Color{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb), alpha};
    }

    // The same colour with its opacity multiplied by `factor` (0..1).
    Color Faded(float factor) const;
    // Channel-wise product, as a tint applies to a base colour.
    Color Tinted(const Color& tint) const;

    friend bool operator==(const Color&, const Color&) = default;
};

namespace colors {
inline constexpr Color White = Color::Rgb(255, 255, 255);
inline constexpr Color Black = Color::Rgb(0, 0, 0);
inline constexpr Color Transparent = Color::Rgb(0, 0, 0, 0);
}  // namespace colors

// Linear blend from `from` (t = 0) to `to` (t = 1); t is clamped.
Color Lerp(const Color& from, const Color& to, float t);

// "#RRGGBB", "#RRGGBBAA", "#RGB" or "#RGBA"; nullopt for anything else.
std::optional<Color> ParseHexColor(std::string_view text);

}  // namespace engine
