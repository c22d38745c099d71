#pragma once
// Off-screen surfaces and PNG files: the pixel format every target uses, loading images and
// writing screenshots. Main thread only.
#include <string>

#include "common/Result.h"
#include "engine/gfx/PixelRect.h"
#include "engine/gfx/SdlHandles.h"

namespace engine {

// Every render target is 32-bit ARGB so that the headless and window back ends match pixel for pixel.
inline constexpr Uint32 kTargetPixelFormat = SDL_PIXELFORMAT_ARGB8888;

kf::Result<SurfacePtr> CreateTargetSurface(PixelSize size);
// Loads a PNG (or any format SDL_image reads) converted to the target format.
kf::Result<SurfacePtr> LoadImageFile(const std::string& path);
kf::Status SavePng(SDL_Surface* surface, const std::string& path);

}  // namespace engine
