#pragma once
// Draws shapes, images and laid-out text onto one 32-bit RGB surface with SDL's software renderer, so
// that every back end produces the same pixels. Keeps the textures it makes (rendered text runs,
// rounded-corner masks, images) between frames. Owned by the back end that owns the surface;
// main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Result.h"
#include "engine/gfx/Color.h"
#include "engine/gfx/DrawFingerprint.h"
#include "engine/gfx/PixelRect.h"
#include "engine/gfx/SdlHandles.h"
#include "engine/gfx/TextLayout.h"

namespace engine {

// Rendered text is kept while it is drawn; what has not been drawn for this many frames goes.
// Past either bound (entries, or pixel bytes) only what the last frame drew is kept: a list
// scrolled fast draws new texts every frame, and a frame's texts hold far less than the bound.
struct PainterSettings {
    int textCacheFrames = 120;
    std::size_t textCacheLimit = 8192;
    std::size_t textCacheBytes = std::size_t{8} << 20;
};

enum class FingerprintMode { Only, WhileDrawing };

class Painter {
public:
    // `target` must outlive the painter.
    static common::Result<std::unique_ptr<Painter>> Create(SDL_Surface* target,
                                                           PainterSettings settings = {});
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Starts a frame: the clip is the whole surface again and stale cached text is dropped.
    void BeginFrame();
    // Makes every drawing call so far visible in the surface's pixels.
    void Flush();
    // Until EndFingerprint, drawing calls fold what they draw into a fingerprint, so a caller can
    // tell whether a frame differs from the last one it showed. With FingerprintMode::Only they
    // touch no pixel; both modes give the same fingerprint for the same calls.
    void BeginFingerprint(FingerprintMode mode);
    std::uint64_t EndFingerprint();

    void Clear(Color color);
    void FillRect(const PixelRect& rect, Color color);
    // Corners are anti-aliased; the radius is clamped to half the shorter side.
    void FillRoundedRect(const PixelRect& rect, float radius, Color color);
    void DrawLine(PixelPoint from, PixelPoint to, Color color);
    // The image is stretched over `rect` and multiplied by `tint`. A file that cannot be read is
    // logged once and then skipped.
    void DrawImage(const std::string& file, const PixelRect& rect, Color tint = colors::White);
    // Draws `layout` with its box's top-left corner at `origin`, scaled by `scale` around it.
    // Runs without a colour of their own take `color`; the others take its opacity.
    void DrawText(const TextLayout& layout, PixelPoint origin, Color color, float scale = 1);

    // Clips are intersected with the enclosing one.
    void PushClip(const PixelRect& rect);
    void PopClip();
    // Replaces the innermost clip (the whole surface stays the outermost).
    void SetClip(const PixelRect& rect);
    const PixelRect& Clip() const { return clips_.back(); }

    SDL_Surface* Target() const { return target_; }
    std::size_t CachedTextCount() const { return texts_.size(); }
    std::size_t CachedTextBytes() const { return textBytes_; }

private:
    // Text is rendered in its colour (opaque) and kept per colour: blitting a ready-coloured
    // image is several times faster in SDL's software blitter than modulating a white one.
    struct TextKeyView {
        TTF_Font* font = nullptr;
        std::uint32_t rgb = 0;
        std::string_view text;
        friend bool operator==(const TextKeyView&, const TextKeyView&) = default;
    };
    struct TextKey {
        TTF_Font* font = nullptr;
        std::uint32_t rgb = 0;
        std::string text;
    };
    static TextKeyView View(const TextKeyView& k) { return k; }
    static TextKeyView View(const TextKey& k) { return TextKeyView{k.font, k.rgb, k.text}; }
    struct TextKeyHash {
        using is_transparent = void;
        template <typename K>
        std::size_t operator()(const K& key) const {
            return Hash(View(key));
        }
        static std::size_t Hash(const TextKeyView& key);
    };
    struct TextKeyEqual {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return View(a) == View(b);
        }
    };
    struct TextEntry {
        TexturePtr texture;
        int w = 0;
        int h = 0;
        std::uint64_t lastUsed = 0;
        std::size_t bytes = 0;  // of the texture's pixels
    };

    Painter(SDL_Surface* target, RendererPtr renderer, PainterSettings settings);
    const TextEntry* RenderedText(TTF_Font* font, Color color, std::string_view text);
    SDL_Texture* CornerMask(int radius, Color color);
    void SetDrawColor(Color color);
    void FillSnapped(const SDL_Rect& r, Color color);
    // In fingerprint mode: folds one call into it; true when the call should draw no pixel.
    template <typename... Parts>
    bool Fingerprinted(std::string_view call, const Parts&... parts);
    void ApplyClip();

    SDL_Surface* target_ = nullptr;
    RendererPtr renderer_;
    PainterSettings settings_;
    std::vector<PixelRect> clips_;
    std::unordered_map<TextKey, TextEntry, TextKeyHash, TextKeyEqual> texts_;
    std::map<std::pair<int, std::uint32_t>, TexturePtr> cornerMasks_;  // by radius and colour
    std::map<std::string, TexturePtr, std::less<>> images_;            // null entry: the file failed to load
    std::size_t textBytes_ = 0;                                        // of every entry of texts_
    std::uint64_t frame_ = 0;
    std::optional<DrawFingerprint> fingerprint_;
    FingerprintMode fingerprintMode_ = FingerprintMode::Only;
};

}  // namespace engine
