// Starts and stops the libraries keyfinch runs on (SDL2 without a window, SDL2_ttf, libcurl) and
// exits: the floor under keyfinch's cold start, linked with the same shared libraries.
#include <SDL.h>
#include <SDL_ttf.h>
#include <curl/curl.h>

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int sdl = SDL_Init(0);
    const int ttf = TTF_Init();
    if (ttf == 0) {
        TTF_Quit();
    }
    if (sdl == 0) {
        SDL_Quit();
    }
    curl_global_cleanup();
    return sdl == 0 && ttf == 0 ? 0 : 1;
}
