#pragma once
// Opens TrueType fonts once per (file, pixel size) and measures text with them. One cache per
// scene, owned by whoever owns the back end; fonts it hands out live as long as the cache.
// Works without SDL's video subsystem. Main thread only.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "common/Result.h"
#include "engine/gfx/SdlHandles.h"

namespace engine {

enum class FontWeight { Regular, Bold };

// Which files the text uses. Without a bold file, bold is synthesised from the regular face.
struct FontSettings {
    std::string regularFile;
    std::string boldFile;
};

struct FontMetrics {
    int ascent = 0;    // pixels above the baseline
    int descent = 0;   // pixels below the baseline (positive)
    int lineSkip = 0;  // distance between baselines of two lines
    int height = 0;    // height of a rendered line of text
    int xHeight = 0;   // height of a lower-case x, where a strike line sits
};

class FontCache {
public:
    // Fails when the font library cannot start or the regular font cannot be opened.
    static common::Result<std::unique_ptr<FontCache>> Create(FontSettings settings);
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // Never null: a size below 1 is raised to 1; a bold file that fails falls back to synthesised
    // bold on the regular face (logged once).
    TTF_Font* Get(int pixelSize, FontWeight weight);
    const FontMetrics& Metrics(TTF_Font* font);
    // Advance width of `text` in pixels, kerning included.
    int MeasureWidth(TTF_Font* font, std::string_view text);

private:
    explicit FontCache(FontSettings settings);
    FontPtr Open(const std::string& file, int pixelSize, FontWeight synthesise);

    FontSettings settings_;
    std::map<std::tuple<int, FontWeight>, FontPtr> fonts_;
    std::map<TTF_Font*, FontMetrics> metrics_;
    std::string scratch_;  // NUL-terminated copy for SDL_ttf calls
    bool boldFileFailed_ = false;
};

}  // namespace engine
