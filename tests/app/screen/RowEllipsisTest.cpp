// Rows share one height, so a reward longer than its line ends in an ellipsis there, while the
// code dialog shows it whole.
#include <gmock/gmock.h>

#include "app/dialogs/CodeScreenFixture.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScreenSpace.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using RowEllipsisTest = CodeScreenFixture;

TEST_F(RowEllipsisTest, LongRewardEndsInAnEllipsisInItsRowAndShowsWholeInTheDialog) {
    const std::string reward =
        "Diamond Key and a cosmetic pack for every Vault Hunter, with a weapon trinket and an ECHO theme";
    ServeCodes(
        std::string(R"({"shiftCodes":[{"id":5,"code":")") + kCodeA + R"(","reward":")" + reward +
        R"(","platform":"Xbox, PlayStation, PC","game":"Borderlands 3","discovery":"01\/05\/2022 10:00:00",)"
        R"("expiry":null}]})");
    WriteReturningUserSave();
    Launch();
    ASSERT_TRUE(FramesUntil([&] { return Controller().List().ShiftCodes().size() == 1; }));
    Settle();
    const auto rows = app->GetScene().FindComponents<ShiftCodePanelSetter>();
    ASSERT_EQ(rows.size(), 1U);
    // What the row draws: the runs of its laid-out reward line.
    engine::Label& label = *rows.front()->rewardText;
    std::string shown;
    for (const engine::GlyphRun& run : label.CurrentLayout(engine::PlacementOf(label.GetGameObject())).runs) {
        shown += run.text;
    }
    EXPECT_THAT(shown, ::testing::EndsWith("\u2026"));
    EXPECT_LT(shown.size(), reward.size());
    EXPECT_EQ(reward.rfind(shown.substr(0, shown.size() - std::string("\u2026").size()), 0), 0U);

    OpenDialog(kCodeA);
    EXPECT_EQ(Dialog().currentReward->VisibleText(), reward);
}

}  // namespace
}  // namespace kftest
