/*
 * Plays one clip through the audio source and cue set up by Wire, which must come before Awake and
 * the first Play.
 */
#include "ClickSound.h"

#include <cassert>
#include <utility>

#include "engine/core/Scene.h"

namespace kf {

void ClickSound::Wire(engine::AudioSource& source, std::optional<engine::AudioClip> clip) {
    source_ = &source;
    if (!clip) {
        return;
    }
    clip_ = std::move(*clip);
    // The cue keeps the address of the member, so the clip is moved there first.
    que_.audioClip = {&clip_};
    que_.minPitch = -0.08F;
    que_.maxPitch = 0.08F;
    que_.volume = 0.6F;
}

void ClickSound::Awake() {
    assert(source_ != nullptr && "the scene builder wires the click sound");
}

void ClickSound::Play() {
    que_.Play(*source_, GetScene().GetRandom(), GetScene().GetClock().TimeScale());
}

}  // namespace kf
