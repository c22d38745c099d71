#include "SdlUrlOpener.h"

#include <SDL.h>

namespace platform {

kf::Status SdlUrlOpener::Open(const std::string& address) {
    if (SDL_OpenURL(address.c_str()) != 0) {
        return kf::Error{std::string("could not open ") + address + ": " + SDL_GetError()};
    }
    return kf::Status::Ok();
}

}  // namespace platform
