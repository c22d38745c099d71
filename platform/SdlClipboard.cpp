#include "SdlClipboard.h"

#include <SDL.h>

#include <memory>

namespace platform {

common::Status SdlClipboard::SetText(const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        return common::Error{std::string("could not set the clipboard: ") + SDL_GetError()};
    }
    return common::Status::Ok();
}

common::Result<std::string> SdlClipboard::GetText() const {
    // SDL hands back a copy that the caller frees, empty (not null) when there is no text.
    const std::unique_ptr<char, decltype(&SDL_free)> text{SDL_GetClipboardText(), &SDL_free};
    if (!text) {
        return common::Error{std::string("could not read the clipboard: ") + SDL_GetError()};
    }
    return std::string(text.get());
}

}  // namespace platform
