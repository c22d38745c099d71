#pragma once
// Sound through SDL's audio device. Neither SDL nor SDL_mixer changes pitch, so a clip is
// resampled through an SDL_AudioStream that takes it as recorded at rate x pitch: played back at
// the device's rate it sounds faster and higher by that factor. The converted samples are queued
// on the device. Main thread only.
#include <SDL.h>

#include <memory>

#include "common/Result.h"
#include "engine/audio/AudioOutput.h"

namespace engine {

class SdlAudioOutput final : public AudioOutput {
public:
    // Fails when there is no audio device; the caller then plays silently.
    static common::Result<std::unique_ptr<SdlAudioOutput>> Open();
    ~SdlAudioOutput() override;
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    void Play(const AudioClip& clip, float pitch, float volume) override;
    void Stop() override;
    bool IsPlaying() const override;

private:
    SdlAudioOutput(SDL_AudioDeviceID device, SDL_AudioSpec format) : device_(device), format_(format) {}

    SDL_AudioDeviceID device_;
    SDL_AudioSpec format_;
};

}  // namespace engine
