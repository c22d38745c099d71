// Opening the audio output on a machine that may have no sound card: whatever the outcome, the
// audio library's own error lines never reach stderr (SDL's one error text says why it failed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/audio/SdlAudioOutput.h"
#include "support/TempFolder.h"

namespace engine {
namespace {

// What `action` writes to the process's stderr, taken from the descriptor itself: ALSA writes
// there directly, past any stream of ours.
template <typename Action>
std::string StderrOf(const std::filesystem::path& file, Action action) {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    FILE* sink = std::fopen(file.c_str(), "w");
    ::dup2(::fileno(sink), STDERR_FILENO);
    action();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(sink);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SdlAudioOutputTest, OpeningWritesNoAudioLibraryLinesToStderr) {
    kftest::TempFolder scratch;
    std::string outcome;
    const std::string written = StderrOf(scratch / "stderr.txt", [&] {
        auto audio = SdlAudioOutput::Open();
        outcome = audio ? "opened" : audio.error();
    });
    EXPECT_EQ(written.find("ALSA lib"), std::string::npos) << "outcome: " << outcome << "\n" << written;
    EXPECT_TRUE(written.empty()) << written;
}

}  // namespace
}  // namespace engine
