#pragma once
// Where sounds are heard: plays one clip at a time at a pitch (1 = as recorded; higher is faster
// and higher) and a volume (0..1). A scene service provided by the host. Main thread only.
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"

namespace engine {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Ends what plays now and starts `clip`.
    virtual void Play(const AudioClip& clip, float pitch, float volume) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
};

// No sound at all, for headless runs and tests: keeps what would have played.
class SilentAudioOutput final : public AudioOutput {
public:
    struct Played {
        const AudioClip* clip;
        float pitch;
        float volume;
    };
    void Play(const AudioClip& clip, float pitch, float volume) override {
        played_.push_back({&clip, pitch, volume});
    }
    void Stop() override {}
    bool IsPlaying() const override { return false; }
    const std::vector<Played>& PlayedSounds() const { return played_; }

private:
    std::vector<Played> played_;
};

}  // namespace engine
