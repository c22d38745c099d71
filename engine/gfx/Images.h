#pragma once
// Off-screen surfaces and PNG files: the pixel format every target uses, loading images and
// writing screenshots. Main thread only.
#include <string>

#include "common/Result.h"
#include "engine/gfx/PixelRect.h"
#include "engine/gfx/SdlHandles.h"

namespace engine {

// Every render target is 32-bit RGB with an unused byte, the same for the headless and window back
// ends so they match pixel for pixel; it has no alpha, so blending never leaves a screen pixel
// translucent. Pictures and rendered text keep their alpha in 32-bit ARGB.
inline constexpr Uint32 kTargetPixelFormat = SDL_PIXELFORMAT_RGB888;
inline constexpr Uint32 kImagePixelFormat = SDL_PIXELFORMAT_ARGB8888;

common::Result<SurfacePtr> CreateTargetSurface(PixelSize size);
// Loads a PNG (or any format SDL_image reads) as 32-bit ARGB.
common::Result<SurfacePtr> LoadImageFile(const std::string& path);
common::Status SavePng(SDL_Surface* surface, const std::string& path);

}  // namespace engine
