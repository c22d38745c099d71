#include "SdlAudioOutput.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {
namespace {

constexpr float kLowestPitch = 0.05F;  // a stream needs a positive rate

// ALSA's own error printer, which writes a line to stderr for every step of a failed device
// search (eight on a machine without a sound card). SDL reports the failure itself.
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Silences that printer in the ALSA library SDL is about to load: the library is loaded once per
// process, so SDL's later load finds this instance with the handler set. Nothing happens where
// there is no ALSA library.
void SilenceAlsaErrors() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void* const library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);  // kept for the run
    if (library == nullptr) {
        return;
    }
    if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"))) {
        set(&IgnoreAlsaError);
    }
}

}  // namespace

common::Result<std::unique_ptr<SdlAudioOutput>> SdlAudioOutput::Open() {
    SilenceAlsaErrors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return common::Error{std::string("audio: ") + SDL_GetError()};
    }
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return common::Error{"audio: " + reason};
    }
    SDL_PauseAudioDevice(device, 0);
    return std::unique_ptr<SdlAudioOutput>(new SdlAudioOutput(device, obtained));
}

SdlAudioOutput::~SdlAudioOutput() {
    // The device is closed while its subsystem still runs; the quit balances the init in Open.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOutput::Play(const AudioClip& clip, float pitch, float volume) {
    // Comes before the checks, so an empty clip still silences the one before it.
    Stop();
    if (clip.samples.empty() || clip.channels <= 0 || clip.sampleRate <= 0) {
        return;
    }
    // A 44100 Hz clip at pitch 2 is declared as 88200 Hz, so the stream yields half as many frames
    // and the clip plays in half the time, an octave up. Pitch 0 or below is raised to 0.05,
    // giving 2205 Hz.
    const int sourceRate =
        std::max(1, static_cast<int>(std::lround(clip.sampleRate * std::max(pitch, kLowestPitch))));
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(clip.channels), sourceRate,
                                                 AUDIO_S16SYS, format_.channels, format_.freq);
    if (stream == nullptr) {
        return;
    }
    // With a gain of at most 1, the scaled samples cannot leave the 16-bit range.
    const float gain = std::clamp(volume, 0.0F, 1.0F);
    std::vector<std::int16_t> scaled(clip.samples.size());
    std::transform(clip.samples.begin(), clip.samples.end(), scaled.begin(), [gain](std::int16_t sample) {
        return static_cast<std::int16_t>(std::lround(static_cast<float>(sample) * gain));
    });
    // The flush makes the stream give out the tail it holds back for resampling; without it the
    // end of the clip would be missing.
    if (SDL_AudioStreamPut(stream, scaled.data(), static_cast<int>(scaled.size() * sizeof(std::int16_t))) ==
            0 &&
        SDL_AudioStreamFlush(stream) == 0) {
        std::vector<Uint8> out(static_cast<std::size_t>(SDL_AudioStreamAvailable(stream)));
        const int got = SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size()));
        if (got > 0) {
            // SDL copies the bytes into its queue, so the local buffer may go away afterwards.
            SDL_QueueAudio(device_, out.data(), static_cast<Uint32>(got));
        }
    }
    SDL_FreeAudioStream(stream);
}

void SdlAudioOutput::Stop() {
    SDL_ClearQueuedAudio(device_);
}

bool SdlAudioOutput::IsPlaying() const {
    return SDL_GetQueuedAudioSize(device_) > 0;
}

}  // namespace engine
