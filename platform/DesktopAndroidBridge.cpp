/*
 * Applies the theme's window and task requests to an SDL window, keeping the latest values in
 * fields that are filled with or without a window. Clearing and adding flags both edit one flag
 * word and then derive full screen from it again. ApplicationIcon produces tightly packed pixels,
 * the layout SetTaskDescription checks for before it makes them the window icon.
 */
#include "platform/DesktopAndroidBridge.h"

#include <SDL_image.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

}  // namespace

DesktopAndroidBridge::DesktopAndroidBridge(SDL_Window* window, std::filesystem::path iconFile)
    : window_(window), iconFile_(std::move(iconFile)) {}

common::Status DesktopAndroidBridge::RunOnUiThread(std::function<void()> step) {
    // Calling an empty std::function would throw, so it is turned into an error here.
    if (!step) {
        return common::Error{"no step to run"};
    }
    step();
    return common::Status::Ok();
}

common::Status DesktopAndroidBridge::ClearWindowFlags(std::int32_t flags) {
    // The flag word changes before SDL is asked, so it keeps the new value even when the switch
    // fails.
    windowFlags_ &= ~flags;
    return ApplyFullscreen();
}

common::Status DesktopAndroidBridge::AddWindowFlags(std::int32_t flags) {
    windowFlags_ |= flags;
    return ApplyFullscreen();
}

// A window is full screen while FLAG_FULLSCREEN is set and FLAG_FORCE_NOT_FULLSCREEN is not.
common::Status DesktopAndroidBridge::ApplyFullscreen() {
    if (window_ == nullptr) {
        return common::Status::Ok();
    }
    const bool fullscreen = (windowFlags_ & AndroidWindowFlagValue(WindowFlag::Fullscreen)) != 0 &&
                            (windowFlags_ & AndroidWindowFlagValue(WindowFlag::ForceNotFullscreen)) == 0;
    // The desktop variant keeps the current display mode instead of changing the resolution.
    if (SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        return common::Error{std::string("full screen: ") + SDL_GetError()};
    }
    return common::Status::Ok();
}

common::Status DesktopAndroidBridge::SetStatusBarColor(std::int32_t argb) {
    statusBarColor_ = argb;
    return common::Status::Ok();
}

common::Result<AppIcon> DesktopAndroidBridge::ApplicationIcon() {
    SurfacePtr loaded(IMG_Load(iconFile_.string().c_str()), SDL_FreeSurface);
    if (!loaded) {
        return common::Error{"app icon " + iconFile_.string() + ": " + IMG_GetError()};
    }
    // RGBA32 means the bytes R, G, B, A in memory order on either endianness, as AppIcon requires.
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0), SDL_FreeSurface);
    if (!rgba) {
        return common::Error{std::string("app icon: ") + SDL_GetError()};
    }
    AppIcon icon;
    icon.width = rgba->w;
    icon.height = rgba->h;
    icon.rgba.resize(static_cast<std::size_t>(icon.width) * icon.height * 4);
    const auto* pixels = static_cast<const std::uint8_t*>(rgba->pixels);
    const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
    for (int y = 0; y < icon.height; ++y) {
        // SDL may pad rows, so pitch can exceed width * 4. For a width of 3, row 2 is written at
        // byte 24 but read from 2 * pitch.
        std::memcpy(icon.rgba.data() + y * row, pixels + static_cast<std::size_t>(y) * rgba->pitch, row);
    }
    return icon;
}

common::Status DesktopAndroidBridge::SetTaskDescription(const std::string& label, const AppIcon* icon,
                                                        std::int32_t primaryArgb) {
    // Recorded before the window check, so a headless run still has them to show.
    taskLabel_ = label;
    taskColor_ = primaryArgb;
    if (window_ == nullptr) {
        return common::Status::Ok();
    }
    SDL_SetWindowTitle(window_, label.c_str());
    // SDL would read height * width * 4 bytes from the buffer, so a 2x2 icon must hold exactly 16.
    // Otherwise the title is still set, the window's icon stays as it was and the call succeeds.
    if (icon == nullptr || icon->width <= 0 || icon->height <= 0 ||
        icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4) {
        return common::Status::Ok();
    }
    // SDL copies the pixels; the surface only borrows them for the call.
    SurfacePtr surface(
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon->rgba.data()), icon->width,
                                           icon->height, 32, icon->width * 4, SDL_PIXELFORMAT_RGBA32),
        SDL_FreeSurface);
    if (!surface) {
        return common::Error{std::string("window icon: ") + SDL_GetError()};
    }
    SDL_SetWindowIcon(window_, surface.get());
    return common::Status::Ok();
}

}  // namespace platform
