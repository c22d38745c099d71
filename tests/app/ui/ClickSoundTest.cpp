// The click sound on the real screen, heard through a silent output that keeps what would have
// played: dialog buttons and code rows click with the packaged sound, at a pitch a little off
// the time scale; an inactive player stays quiet.
#include <gmock/gmock.h>

#include <set>

#include "app/dialogs/CodeScreenFixture.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "app/ui/AudioQue.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Random.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScreenSpace.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

// A silent output is handed to the app before launch, and the sounds it kept are read back after
// each step. Comparing the number of kept sounds before and after an action ties a new sound to
// that action. The first test goes through taps on the running app, while the second calls a cue
// directly with its own player and random source.
class ClickSoundTest : public CodeScreenFixture {
protected:
    ClickSoundTest() { options.audioOutput = &output; }
    void ExpectClick(const engine::SilentAudioOutput::Played& played) {
        // A fatal assertion leaves only this helper, not the calling test; here it keeps the lines
        // below from reading through a null clip.
        ASSERT_NE(played.clip, nullptr);
        EXPECT_EQ(played.clip->sampleRate, 22050);
        EXPECT_FALSE(played.clip->samples.empty());
        EXPECT_GE(played.pitch, 1 - 0.08F);
        EXPECT_LE(played.pitch, 1 + 0.08F);
        EXPECT_FLOAT_EQ(played.volume, 0.6F);
    }
    engine::SilentAudioOutput output;
};

TEST_F(ClickSoundTest, DialogButtonsAndCodeRowsClick) {
    Launch();
    Settle();
    // Launching must make no sound, or the single sound counted after the tap could not be put
    // down to the tap.
    ASSERT_TRUE(output.PlayedSounds().empty());
    ASSERT_TRUE(Tap("Accept"));
    ASSERT_EQ(output.PlayedSounds().size(), 1U);
    ExpectClick(output.PlayedSounds().back());
    Close();

    LaunchWithCodes();
    const auto rows = app->GetScene().FindComponents<ShiftCodePanelSetter>();
    ASSERT_FALSE(rows.empty());
    // The list may still hold the dialog's click, so only the growth from here counts.
    const std::size_t before = output.PlayedSounds().size();
    const engine::PixelRect rect = engine::PlacementOf(rows.front()->button->GetGameObject()).rect;
    TapAt({rect.x + rect.w / 2, rect.y + rect.h / 2});
    ASSERT_EQ(output.PlayedSounds().size(), before + 1);
    ExpectClick(output.PlayedSounds().back());
}

TEST_F(ClickSoundTest, CueDrawsClipAndPitchAndAnInactivePlayerStaysQuiet) {
    Launch();
    engine::AudioClip low{8000, 1, {1, 2}};
    engine::AudioClip high{16000, 1, {3, 4}};
    AudioQue cue;
    cue.audioClip = {&low, &high};
    cue.minPitch = 0.1F;
    cue.maxPitch = 0.3F;
    cue.timeScaleFactor = 0.5F;
    cue.volume = 0.25F;
    engine::GameObject& object = app->GetScene().CreateObject("Player");
    auto& player = object.AddComponent<engine::AudioSource>();
    Frames(1);
    std::set<const engine::AudioClip*> clips;
    // The fixed seed repeats the same draws on each run, so whether both clips turn up in forty
    // plays does not vary.
    engine::Random random(7);
    for (int i = 0; i < 40; ++i) {
        const std::size_t before = output.PlayedSounds().size();
        cue.Play(player, random, 2.0);
        ASSERT_EQ(output.PlayedSounds().size(), before + 1);
        const auto& played = output.PlayedSounds().back();
        // Time scale 2.0 with factor 0.5 gives a base of 2.5, and the cue's draw is added: a draw
        // of 0.2 plays at 2.7.
        EXPECT_FLOAT_EQ(played.pitch, 2.5F + cue.randomPitch);
        EXPECT_GE(cue.randomPitch, 0.1F);
        EXPECT_LE(cue.randomPitch, 0.3F);
        EXPECT_EQ(played.clip, cue.audioClip[static_cast<std::size_t>(cue.randomIndex)]);
        EXPECT_FLOAT_EQ(played.volume, 0.25F);
        clips.insert(played.clip);
    }
    EXPECT_EQ(clips.size(), 2U);
    // The same player has just sounded forty times, so silence now comes from its object being
    // inactive.
    object.SetActive(false);
    const std::size_t before = output.PlayedSounds().size();
    cue.Play(player, random, 1.0);
    EXPECT_EQ(output.PlayedSounds().size(), before);
}

}  // namespace
}  // namespace kftest
