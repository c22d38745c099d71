/*
 * Sets up the player afresh on each Play, stopping it first, and starts it only if it is active
 * and enabled.
 */
#include "AudioQue.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/Random.h"

namespace kf {

void AudioQue::Play(engine::AudioSource& audioSource, engine::Random& random, double timeScale) {
    if (audioSource.IsPlaying()) {
        audioSource.Stop();
    }
    audioSource.pitch = static_cast<float>(timeScale) + timeScaleFactor;
    randomPitch = random.Range(minPitch, maxPitch);
    randomIndex = random.Range(0, static_cast<int>(audioClip.size()));
    audioSource.clip = audioClip.empty() ? nullptr : audioClip[static_cast<std::size_t>(randomIndex)];
    // Completes the pitch: time scale 1, factor 0 and an offset of 0.1 give 1.1.
    audioSource.pitch += randomPitch;
    audioSource.volume = volume;
    if (audioSource.IsActiveAndEnabled()) {
        audioSource.Play();
    }
}

}  // namespace kf
