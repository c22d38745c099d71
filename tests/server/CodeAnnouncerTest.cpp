// The texts of an automatic push: placeholders filled from the code, and nothing in a code's own
// texts taken for a placeholder.
#include <gtest/gtest.h>

#include "server/CodeAnnouncer.h"

namespace {

TEST(CodeAnnouncerTest, FillsRewardAndGameIntoTheTemplateOnly) {
    struct Case {
        const char* pattern;
        const char* reward;
        const char* game;
        const char* filled;
    };
    const Case cases[] = {
        {"{reward} for {game}", "3 Golden Keys", "Borderlands 2", "3 Golden Keys for Borderlands 2"},
        {"New Code!", "3 Golden Keys", "Borderlands 2", "New Code!"},
        {"{game}: {reward} ({reward})", "Skin", "BL3", "BL3: Skin (Skin)"},
        {"{reward} for {game}", "{game}", "{reward}", "{game} for {reward}"},
        {"{rewards} {Game} {", "x", "y", "{rewards} {Game} {"},
        {"", "x", "y", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        server::CodeAnnouncement announcement;
        announcement.reward = c.reward;
        announcement.game = c.game;
        EXPECT_EQ(server::FillAnnouncement(c.pattern, announcement), c.filled);
    }
}

}  // namespace
