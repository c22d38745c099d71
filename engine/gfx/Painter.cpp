/*
 * Draws rectangles, rounded rectangles, lines, images and text onto an SDL surface through a
 * software renderer. Apart from Clear, the drawing calls first drop what is plainly invisible;
 * then Fingerprinted may hash their arguments and stop them before they reach the renderer.
 * Images, corner masks and rendered text are kept as textures between frames, and BeginFrame
 * removes text that has gone out of use. Clips form a stack whose bottom entry is the whole
 * target, and ApplyClip hands the top one to the renderer. The target surface must outlive the
 * painter.
 */
#include "engine/gfx/Painter.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "engine/gfx/Images.h"

namespace engine {

namespace {

// Sub-samples per axis when computing the coverage of a rounded corner.
constexpr int kCornerSamples = 4;

SDL_Rect Snap(const PixelRect& r) {
    // Rounds the edges instead of the size, so rectangles that share an edge meet without a gap.
    // For x = 0.4 and w = 1.2 the edges 0.4 and 1.6 become 0 and 2; a neighbour starting at 1.6
    // begins at 2.
    int x0 = static_cast<int>(std::lround(r.x));
    int y0 = static_cast<int>(std::lround(r.y));
    int x1 = static_cast<int>(std::lround(r.x + r.w));
    int y1 = static_cast<int>(std::lround(r.y + r.h));
    return SDL_Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::size_t Painter::TextKeyHash::Hash(const TextKeyView& key) {
    return std::hash<std::string_view>{}(key.text) ^ (std::hash<const void*>{}(key.font) * 31) ^
           (std::hash<std::uint32_t>{}(key.rgb) * 131);
}

common::Result<std::unique_ptr<Painter>> Painter::Create(SDL_Surface* target, PainterSettings settings) {
    if (target == nullptr) {
        return common::Error{"no target surface"};
    }
    RendererPtr renderer{SDL_CreateSoftwareRenderer(target)};
    if (!renderer) {
        return common::Error{fmt::format("cannot create the software renderer: {}", SDL_GetError())};
    }
    return std::unique_ptr<Painter>(new Painter(target, std::move(renderer), settings));
}

Painter::Painter(SDL_Surface* target, RendererPtr renderer, PainterSettings settings)
    : target_(target), renderer_(std::move(renderer)), settings_(settings) {
    clips_.push_back(PixelRect{0, 0, static_cast<float>(target->w), static_cast<float>(target->h)});
}

Painter::~Painter() {
    // Textures belong to the renderer and must go before it.
    texts_.clear();
    cornerMasks_.clear();
    images_.clear();
}

void Painter::BeginFrame() {
    ++frame_;
    clips_.resize(1);
    ApplyClip();
    bool overLimit = texts_.size() > settings_.textCacheLimit || textBytes_ > settings_.textCacheBytes;
    if (overLimit || frame_ % 30 == 0) {
        // frame_ already counts the new frame, so over the limit only texts used in the frame just
        // before it stay. On every 30th frame the long idle ones go: with textCacheFrames 60 and
        // frame 90, entries last used before frame 30. The min keeps the unsigned subtraction from
        // wrapping in early frames.
        std::uint64_t keepFrom =
            overLimit ? frame_ - 1
                      : frame_ - std::min<std::uint64_t>(
                                     frame_, static_cast<std::uint64_t>(settings_.textCacheFrames));
        std::erase_if(texts_, [this, keepFrom](const auto& entry) {
            if (entry.second.lastUsed >= keepFrom) {
                return false;
            }
            textBytes_ -= entry.second.bytes;
            return true;
        });
    }
}

void Painter::Flush() {
    if (!fingerprint_ || fingerprintMode_ == FingerprintMode::WhileDrawing) {
        SDL_RenderFlush(renderer_.get());
    }
}

void Painter::BeginFingerprint(FingerprintMode mode) {
    fingerprint_.emplace();
    fingerprintMode_ = mode;
}

std::uint64_t Painter::EndFingerprint() {
    const std::uint64_t value = fingerprint_ ? fingerprint_->Value() : 0;
    // The fingerprint has to go first: ApplyClip does nothing while one in Only mode runs, and the
    // renderer must now catch up with the clip changes withheld from it.
    fingerprint_.reset();
    ApplyClip();
    return value;
}

// Adds the call's name and arguments to a running fingerprint and returns true when the caller
// must stop without drawing. The name keeps calls of different kinds with equal numbers apart.
// Returns false without a fingerprint, or when drawing goes on alongside it.
template <typename... Parts>
bool Painter::Fingerprinted(std::string_view call, const Parts&... parts) {
    if (!fingerprint_) {
        return false;
    }
    fingerprint_->Add(call);
    (fingerprint_->Add(parts), ...);
    return fingerprintMode_ == FingerprintMode::Only;
}

void Painter::SetDrawColor(Color color) {
    SDL_SetRenderDrawBlendMode(renderer_.get(), color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_.get(), color.r, color.g, color.b, color.a);
}

void Painter::Clear(Color color) {
    if (Fingerprinted("clear", color)) {
        return;
    }
    SDL_RenderSetClipRect(renderer_.get(), nullptr);
    SDL_SetRenderDrawColor(renderer_.get(), color.r, color.g, color.b, color.a);
    SDL_RenderClear(renderer_.get());
    ApplyClip();
}

void Painter::FillRect(const PixelRect& rect, Color color) {
    // Returns before the fingerprint is touched, so a rectangle outside the clip or fully
    // transparent does not alter it.
    if (color.a == 0 || !rect.Intersects(Clip())) {
        return;
    }
    SDL_Rect r = Snap(rect);
    if (r.w <= 0 || r.h <= 0) {
        return;
    }
    if (Fingerprinted("rect", rect, color)) {
        return;
    }
    FillSnapped(r, color);
}

void Painter::FillSnapped(const SDL_Rect& r, Color color) {
    SetDrawColor(color);
    SDL_RenderFillRect(renderer_.get(), &r);
}

void Painter::FillRoundedRect(const PixelRect& rect, float radius, Color color) {
    if (color.a == 0 || !rect.Intersects(Clip())) {
        return;
    }
    SDL_Rect r = Snap(rect);
    if (r.w <= 0 || r.h <= 0) {
        return;
    }
    if (Fingerprinted("rounded", rect, radius, color)) {
        return;
    }
    // At most half the shorter side, so the corners cannot overlap: 20 x 10 with radius 8 gives 5,
    // and both side strips below then have height 0 and are skipped.
    int rad = std::min({static_cast<int>(std::lround(radius)), r.w / 2, r.h / 2});
    SDL_Texture* mask = rad < 1 ? nullptr : CornerMask(rad, color);
    if (mask == nullptr) {
        FillSnapped(r, color);
        return;
    }
    SetDrawColor(color);
    // A middle column over the full height and a strip on each side between the corners. No part
    // overlaps another, because a translucent colour would be blended twice there.
    SDL_Rect body[] = {
        {r.x + rad, r.y, r.w - 2 * rad, r.h},
        {r.x, r.y + rad, rad, r.h - 2 * rad},
        {r.x + r.w - rad, r.y + rad, rad, r.h - 2 * rad},
    };
    for (const auto& part : body) {
        if (part.w > 0 && part.h > 0) {
            SDL_RenderFillRect(renderer_.get(), &part);
        }
    }
    SDL_SetTextureAlphaMod(mask, color.a);
    const SDL_Rect corners[][2] = {
        {{0, 0, rad, rad}, {r.x, r.y, rad, rad}},
        {{rad, 0, rad, rad}, {r.x + r.w - rad, r.y, rad, rad}},
        {{0, rad, rad, rad}, {r.x, r.y + r.h - rad, rad, rad}},
        {{rad, rad, rad, rad}, {r.x + r.w - rad, r.y + r.h - rad, rad, rad}},
    };
    for (const auto& corner : corners) {
        SDL_RenderCopy(renderer_.get(), mask, &corner[0], &corner[1]);
    }
}

SDL_Texture* Painter::CornerMask(int radius, Color color) {
    std::uint32_t rgb = (std::uint32_t{color.r} << 16) | (std::uint32_t{color.g} << 8) | color.b;
    auto key = std::make_pair(radius, rgb);
    if (auto it = cornerMasks_.find(key); it != cornerMasks_.end()) {
        return it->second.get();
    }
    // A disc of diameter 2 * radius in the colour, whose alpha is the covered share of each
    // pixel; its four quadrants are the four corners.
    int size = 2 * radius;
    SurfacePtr disc{SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, kImagePixelFormat)};
    if (!disc) {
        return nullptr;
    }
    SDL_LockSurface(disc.get());
    auto* pixels = static_cast<std::uint8_t*>(disc->pixels);
    float r = static_cast<float>(radius);
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * disc->pitch);
        for (int x = 0; x < size; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kCornerSamples; ++sy) {
                for (int sx = 0; sx < kCornerSamples; ++sx) {
                    float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kCornerSamples - r;
                    float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kCornerSamples - r;
                    inside += px * px + py * py <= r * r ? 1 : 0;
                }
            }
            // For radius 1, 13 of the 16 samples of each pixel are inside, giving 13 * 255 / 16 =
            // 207.
            auto alpha = static_cast<std::uint32_t>(inside * 255 / (kCornerSamples * kCornerSamples));
            row[x] = (alpha << 24) | rgb;
        }
    }
    SDL_UnlockSurface(disc.get());
    TexturePtr texture{SDL_CreateTextureFromSurface(renderer_.get(), disc.get())};
    if (!texture) {
        return nullptr;
    }
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    // Taken before the move, which empties `texture`. A failure above is not stored, so the next
    // call tries again.
    SDL_Texture* raw = texture.get();
    cornerMasks_[key] = std::move(texture);
    return raw;
}

void Painter::DrawLine(PixelPoint from, PixelPoint to, Color color) {
    if (color.a == 0) {
        return;
    }
    if (Fingerprinted("line", from, to, color)) {
        return;
    }
    SetDrawColor(color);
    SDL_RenderDrawLine(renderer_.get(), static_cast<int>(std::lround(from.x)),
                       static_cast<int>(std::lround(from.y)), static_cast<int>(std::lround(to.x)),
                       static_cast<int>(std::lround(to.y)));
}

void Painter::DrawImage(const std::string& file, const PixelRect& rect, Color tint) {
    if (tint.a == 0 || !rect.Intersects(Clip())) {
        return;
    }
    if (Fingerprinted("image", std::string_view(file), rect, tint)) {
        return;
    }
    auto it = images_.find(file);
    if (it == images_.end()) {
        TexturePtr texture;
        auto loaded = LoadImageFile(file);
        if (!loaded) {
            spdlog::warn("{}", loaded.error());
        } else {
            texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), loaded.value().get()));
            if (texture) {
                SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
            }
        }
        // A failed load is stored as a null texture, so the file is tried and warned about once
        // and not in every frame.
        it = images_.emplace(file, std::move(texture)).first;
    }
    if (!it->second) {
        return;
    }
    SDL_Rect dst = Snap(rect);
    // The texture is shared by every use of the file, so tint and opacity are set each time;
    // otherwise the last ones would carry over.
    SDL_SetTextureColorMod(it->second.get(), tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(it->second.get(), tint.a);
    SDL_RenderCopy(renderer_.get(), it->second.get(), nullptr, &dst);
}

const Painter::TextEntry* Painter::RenderedText(TTF_Font* font, Color color, std::string_view text) {
    // The key leaves out alpha: text is rendered opaque and DrawText applies the opacity, so a
    // fade reuses one texture.
    std::uint32_t rgb = (std::uint32_t{color.r} << 16) | (std::uint32_t{color.g} << 8) | color.b;
    auto it = texts_.find(TextKeyView{font, rgb, text});
    if (it == texts_.end()) {
        TextEntry entry;
        std::string copy(text);
        SurfacePtr surface{
            TTF_RenderUTF8_Blended(font, copy.c_str(), SDL_Color{color.r, color.g, color.b, 255})};
        if (surface) {
            entry.texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), surface.get()));
            entry.w = surface->w;
            entry.h = surface->h;
            // Four bytes per pixel, so 100 x 20 counts as 8000. BeginFrame subtracts this stored
            // number on eviction, which keeps textBytes_ in step.
            entry.bytes = static_cast<std::size_t>(surface->w) * static_cast<std::size_t>(surface->h) * 4;
            textBytes_ += entry.bytes;
            if (entry.texture) {
                SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
            }
        }
        it = texts_.emplace(TextKey{font, rgb, std::move(copy)}, std::move(entry)).first;
    }
    it->second.lastUsed = frame_;
    return it->second.texture ? &it->second : nullptr;
}

void Painter::DrawText(const TextLayout& layout, PixelPoint origin, Color color, float scale) {
    if (scale <= 0 || color.a == 0) {
        return;
    }
    float opacity = static_cast<float>(color.a) / 255.0f;
    // A run's own colour is faded by the call's opacity: own alpha 200 under a call alpha of 51
    // (0.2) becomes 40. `color` already carries its alpha.
    auto colorOf = [&](const std::optional<Color>& own) { return own ? own->Faded(opacity) : color; };
    const PixelRect& clip = Clip();
    auto place = [&](const PixelRect& r) {
        return PixelRect{origin.x + r.x * scale, origin.y + r.y * scale, r.w * scale, r.h * scale};
    };
    for (const auto& run : layout.runs) {
        PixelRect where = place(run.rect);
        if (run.text.empty() || !where.Intersects(clip)) {
            continue;
        }
        Color runColor = colorOf(run.color);
        // Only this run is skipped, so the rest of the layout still gets hashed. `where` includes
        // the scale, so a change of scale alters the fingerprint.
        if (Fingerprinted("text", std::string_view(run.text), static_cast<const void*>(run.font), runColor,
                          where)) {
            continue;
        }
        const TextEntry* entry = RenderedText(run.font, runColor, run.text);
        if (entry == nullptr) {
            continue;
        }
        int x = static_cast<int>(std::lround(where.x));
        int y = static_cast<int>(std::lround(where.y));
        SDL_Rect dst{x, y, entry->w, entry->h};
        // Text is rendered at its font's size and stretched here, so one cached texture serves
        // every step of a zoom.
        if (scale != 1) {
            dst.w = static_cast<int>(std::lround(static_cast<float>(entry->w) * scale));
            dst.h = static_cast<int>(std::lround(static_cast<float>(entry->h) * scale));
        }
        SDL_SetTextureAlphaMod(entry->texture.get(), runColor.a);
        SDL_RenderCopy(renderer_.get(), entry->texture.get(), nullptr, &dst);
    }
    for (const auto& line : layout.decorations) {
        // Scaled down (a dialog popping in), a thin line would round to no pixel at all on most
        // rows; it stays at least one pixel thick, so links keep their underline in every frame.
        PixelRect where = place(line.rect);
        // Grows around the line's middle: y = 10 with h = 0.4 becomes y = 9.7 with h = 1, both
        // centred on 10.2.
        if (where.h < 1) {
            where.y += (where.h - 1) / 2;
            where.h = 1;
        }
        FillRect(where, colorOf(line.color));
    }
}

void Painter::PushClip(const PixelRect& rect) {
    clips_.push_back(rect.Intersection(clips_.back()));
    // The result is ignored, because the stack has to be kept up in every mode; ApplyClip checks
    // the mode itself.
    Fingerprinted("clip", clips_.back());
    ApplyClip();
}

void Painter::PopClip() {
    if (clips_.size() > 1) {
        clips_.pop_back();
    }
    Fingerprinted("clip", clips_.back());
    ApplyClip();
}

void Painter::SetClip(const PixelRect& rect) {
    // The new clip is cut to the one below, not to the clip it replaces. With only the bottom
    // entry left it adds a level, which needs a PopClip of its own.
    if (clips_.size() > 1) {
        clips_.pop_back();
    }
    PushClip(rect);
}

void Painter::ApplyClip() {
    // The renderer keeps its old clip while calls are only hashed; EndFingerprint brings it up to
    // date.
    if (fingerprint_ && fingerprintMode_ == FingerprintMode::Only) {
        return;
    }
    SDL_Rect r = Snap(clips_.back());
    if (clips_.size() == 1) {
        SDL_RenderSetClipRect(renderer_.get(), nullptr);
    } else {
        SDL_RenderSetClipRect(renderer_.get(), &r);
    }
}

}  // namespace engine
