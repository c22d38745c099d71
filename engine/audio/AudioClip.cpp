/*
 * Loads a WAV file through SDL and converts the sample format alone; rate and channel count stay
 * as in the file. The bytes go from SDL's buffer to a work buffer, are converted there, and are
 * then copied into the clip.
 */
#include "AudioClip.h"

#include <SDL.h>

#include <cstring>

namespace engine {

common::Result<AudioClip> AudioClip::LoadWav(const std::filesystem::path& path) {
    SDL_AudioSpec format{};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(path.string().c_str(), &format, &buffer, &length) == nullptr) {
        return common::Error{"sound " + path.string() + ": " + SDL_GetError()};
    }
    SDL_AudioCVT convert;
    // Negative is an error, 0 means the samples already have the wanted format, and 1 means a
    // conversion is due.
    const int built = SDL_BuildAudioCVT(&convert, format.format, format.channels, format.freq, AUDIO_S16SYS,
                                        format.channels, format.freq);
    if (built < 0) {
        SDL_FreeWAV(buffer);
        return common::Error{"sound " + path.string() + ": " + SDL_GetError()};
    }
    // SDL converts in place and the data can grow: 1000 bytes of 8-bit sound become 2000, hence
    // the room for `len_mult`.
    std::vector<Uint8> bytes(static_cast<std::size_t>(length) * static_cast<std::size_t>(convert.len_mult));
    std::memcpy(bytes.data(), buffer, length);
    SDL_FreeWAV(buffer);
    convert.buf = bytes.data();
    convert.len = static_cast<int>(length);
    if (built > 0 && SDL_ConvertAudio(&convert) != 0) {
        return common::Error{"sound " + path.string() + ": " + SDL_GetError()};
    }
    const std::size_t converted = built > 0 ? static_cast<std::size_t>(convert.len_cvt) : length;
    AudioClip clip;
    clip.sampleRate = format.freq;
    clip.channels = format.channels;
    // Counts values across all channels: 2000 bytes give 1000 values, or 500 per channel in
    // stereo. An odd last byte is dropped.
    clip.samples.resize(converted / sizeof(std::int16_t));
    std::memcpy(clip.samples.data(), bytes.data(), clip.samples.size() * sizeof(std::int16_t));
    return clip;
}

}  // namespace engine
