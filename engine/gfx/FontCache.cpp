/*
 * Opens fonts on first use and keeps them, with their metrics, until the cache is destroyed.
 * Create starts SDL_ttf and proves that the regular file opens; Get then looks up a size and
 * weight and calls Open on a miss. Open also records the metrics under the font's pointer, so
 * Metrics can serve only fonts that came from this cache.
 */
#include "engine/gfx/FontCache.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

namespace engine {

common::Result<std::unique_ptr<FontCache>> FontCache::Create(FontSettings settings) {
    if (TTF_Init() != 0) {
        return common::Error{fmt::format("cannot start the font library: {}", TTF_GetError())};
    }
    // From here on the destructor balances TTF_Init.
    std::unique_ptr<FontCache> cache{new FontCache(std::move(settings))};
    // Opened only as a test and closed on return. Being declared after cache, it is destroyed
    // first, so the font closes before any TTF_Quit.
    FontPtr probe{TTF_OpenFont(cache->settings_.regularFile.c_str(), 16)};
    if (!probe) {
        return common::Error{
            fmt::format("cannot open font {}: {}", cache->settings_.regularFile, TTF_GetError())};
    }
    return cache;
}

FontCache::FontCache(FontSettings settings) : settings_(std::move(settings)) {}

FontCache::~FontCache() {
    // Fonts must be closed while the library still runs; left to member destruction, they would
    // close after TTF_Quit.
    metrics_.clear();
    fonts_.clear();
    TTF_Quit();
}

TTF_Font* FontCache::Get(int pixelSize, FontWeight weight) {
    pixelSize = std::max(1, pixelSize);
    auto key = std::make_tuple(pixelSize, weight);
    if (auto it = fonts_.find(key); it != fonts_.end()) {
        return it->second.get();
    }
    FontPtr font;
    if (weight == FontWeight::Bold && !settings_.boldFile.empty() && !boldFileFailed_) {
        // Regular here means no added style, as the bold file is already bold and would otherwise
        // be thickened twice.
        font = Open(settings_.boldFile, pixelSize, FontWeight::Regular);
        if (!font) {
            spdlog::warn("cannot open bold font {}: {}; synthesising bold", settings_.boldFile,
                         TTF_GetError());
            // Later bold requests at other sizes go straight to the regular file, without another
            // attempt or warning.
            boldFileFailed_ = true;
        }
    }
    if (!font) {
        font = Open(settings_.regularFile, pixelSize, weight);
    }
    // The regular file opened in Create; it cannot vanish from an open cache in normal use.
    assert(font);
    TTF_Font* raw = font.get();
    // The weight is part of the key because the style is set on the font object itself:
    // synthesised bold needs its own copy of the regular face.
    fonts_[key] = std::move(font);
    return raw;
}

FontPtr FontCache::Open(const std::string& file, int pixelSize, FontWeight synthesise) {
    FontPtr font{TTF_OpenFont(file.c_str(), pixelSize)};
    if (!font) {
        return font;
    }
    TTF_Font* raw = font.get();
    if (synthesise == FontWeight::Bold) {
        TTF_SetFontStyle(raw, TTF_STYLE_BOLD);
    }
    FontMetrics m;
    m.ascent = TTF_FontAscent(raw);
    // SDL_ttf reports the descent as a negative number; the sign is turned here.
    m.descent = -TTF_FontDescent(raw);
    m.lineSkip = TTF_FontLineSkip(raw);
    m.height = TTF_FontHeight(raw);
    int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
    // The top of the 'x' glyph above the baseline is its height; if the glyph cannot be measured,
    // half the ascent stands in.
    m.xHeight = TTF_GlyphMetrics32(raw, 'x', &minX, &maxX, &minY, &maxY, &advance) == 0 ? maxY : m.ascent / 2;
    metrics_[raw] = m;
    return font;
}

const FontMetrics& FontCache::Metrics(TTF_Font* font) {
    auto it = metrics_.find(font);
    assert(it != metrics_.end());
    return it->second;
}

int FontCache::MeasureWidth(TTF_Font* font, std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    // A view need not end in NUL, which SDL_ttf requires; reusing one string saves an allocation
    // for most measurements.
    scratch_.assign(text);
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font, scratch_.c_str(), &w, &h) != 0) {
        return 0;
    }
    return w;
}

}  // namespace engine
