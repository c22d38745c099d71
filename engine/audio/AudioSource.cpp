/*
 * Forwards each call to the scene's AudioOutput service, which is looked up anew every time, so
 * the source keeps no pointer to it. Without a service, nothing plays and IsPlaying is false.
 */
#include "AudioSource.h"

#include "engine/audio/AudioOutput.h"
#include "engine/core/Services.h"

namespace engine {

bool AudioSource::IsPlaying() const {
    const AudioOutput* output = GetServices().Find<AudioOutput>();
    return output != nullptr && output->IsPlaying();
}

void AudioSource::Play() {
    AudioOutput* output = GetServices().Find<AudioOutput>();
    if (output != nullptr && clip != nullptr) {
        output->Play(*clip, pitch, volume);
    }
}

// The output is shared by the scene's sources, so this also ends a clip that another source
// started.
void AudioSource::Stop() {
    if (AudioOutput* output = GetServices().Find<AudioOutput>()) {
        output->Stop();
    }
}

}  // namespace engine
