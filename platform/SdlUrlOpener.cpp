#include "SdlUrlOpener.h"

#include <SDL.h>

namespace platform {

common::Status SdlUrlOpener::Open(const std::string& address) {
    if (SDL_OpenURL(address.c_str()) != 0) {
        return common::Error{std::string("could not open ") + address + ": " + SDL_GetError()};
    }
    return common::Status::Ok();
}

}  // namespace platform
