/*
 * Creates render targets and moves pictures between files and surfaces, reporting failures as
 * error results with the library's message. Loaded pictures are converted to one pixel format
 * whatever the file held, so callers need not handle palettes or other channel orders.
 */
#include "engine/gfx/Images.h"

#include <SDL_image.h>

#include <fmt/format.h>

namespace engine {

common::Result<SurfacePtr> CreateTargetSurface(PixelSize size) {
    // Caught here so that a zero or negative side gives an error naming the size, before SDL is
    // asked.
    if (size.w <= 0 || size.h <= 0) {
        return common::Error{fmt::format("invalid surface size {}x{}", size.w, size.h)};
    }
    SurfacePtr surface{SDL_CreateRGBSurfaceWithFormat(0, size.w, size.h, 32, kTargetPixelFormat)};
    if (!surface) {
        return common::Error{fmt::format("cannot create a {}x{} surface: {}", size.w, size.h, SDL_GetError())};
    }
    // Copied as it is when presented or saved, never blended onto something else.
    SDL_SetSurfaceBlendMode(surface.get(), SDL_BLENDMODE_NONE);
    return surface;
}

common::Result<SurfacePtr> LoadImageFile(const std::string& path) {
    SurfacePtr loaded{IMG_Load(path.c_str())};
    if (!loaded) {
        return common::Error{fmt::format("cannot load image {}: {}", path, IMG_GetError())};
    }
    // The conversion makes a new surface; the loaded one is freed on return, whether or not this
    // succeeds.
    SurfacePtr converted{SDL_ConvertSurfaceFormat(loaded.get(), kImagePixelFormat, 0)};
    if (!converted) {
        return common::Error{fmt::format("cannot convert image {}: {}", path, SDL_GetError())};
    }
    return converted;
}

// Borrows the surface and leaves it with the caller; null is reported as an error.
common::Status SavePng(SDL_Surface* surface, const std::string& path) {
    if (surface == nullptr) {
        return common::Error{"no surface to save"};
    }
    if (IMG_SavePNG(surface, path.c_str()) != 0) {
        return common::Error{fmt::format("cannot write {}: {}", path, IMG_GetError())};
    }
    return common::Status::Ok();
}

}  // namespace engine
