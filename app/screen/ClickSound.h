#pragma once
// The click of rows, placeholders and dialog buttons: one clip, a little random in pitch, played
// on the screen's audio source; silent without a clip. Built by the scene builder, which loads the
// clip. Main thread only.
#include <optional>

#include "app/ui/AudioQue.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"

namespace engine {
class AudioSource;
}

namespace kf {

class ClickSound final : public engine::Component {
public:
    // `clip` is empty when the sound could not be loaded.
    void Wire(engine::AudioSource& source, std::optional<engine::AudioClip> clip);
    void Play();

protected:
    void Awake() override;

private:
    engine::AudioSource* source_ = nullptr;
    engine::AudioClip clip_;
    AudioQue que_;
};

}  // namespace kf
