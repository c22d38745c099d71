#pragma once
// A scene's player of one sound at a time, with the clip, pitch and volume the next Play uses;
// what it plays goes to the scene's AudioOutput service (silent when none was provided). Main
// thread only.
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"

namespace engine {

class AudioSource final : public Component {
public:
    const AudioClip* clip = nullptr;
    float pitch = 1;
    float volume = 1;

    bool IsPlaying() const;
    void Play();
    void Stop();
};

}  // namespace engine
