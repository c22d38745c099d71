#pragma once
// A sound cue with a little variety: each Play picks one of its clips and a pitch offset at random
// and plays it on the given player, stopping what that player played before. Bound to the controls
// that click. Main thread only.
#include <vector>

namespace engine {
class AudioSource;
struct AudioClip;
class Random;
}  // namespace engine

namespace kf {

class AudioQue {
public:
    // Plays on `audioSource` at the time scale plus timeScaleFactor plus a random offset between
    // minPitch and maxPitch; nothing when the player is inactive or there is no clip.
    void Play(engine::AudioSource& audioSource, engine::Random& random, double timeScale);

    std::vector<const engine::AudioClip*> audioClip;  // at least one to be heard
    float maxPitch = 0;
    float minPitch = 0;
    float timeScaleFactor = 0;
    float volume = 1;
    float randomPitch = 0;   // the last offset drawn
    float initialPitch = 0;  // kept with the cue's settings, not used
    int randomIndex = 0;     // the last clip drawn
};

}  // namespace kf
