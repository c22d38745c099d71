// The finished screen as a user sees it, at a phone's size and at a small window's: the code list
// of a returning user, and the rating panel over it, rendered headless and compared with stored
// pictures. Set KEYFINCH_UPDATE_REFERENCE=1 to rewrite them after an intended change of the looks.
#include <fmt/format.h>
#include "app/dialogs/CodeScreenFixture.h"

#include "support/ImageCompare.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

struct WindowCase {
    int width;
    int height;
};

class FinishedScreenImageTest : public CodeScreenFixture, public ::testing::WithParamInterface<WindowCase> {
protected:
    FinishedScreenImageTest() { surfaceSettings.size = {GetParam().width, GetParam().height}; }
    ::testing::AssertionResult LooksAsStored(const std::string& name) {
        loop->Draw();
        const std::string file = fmt::format("{}/app/{}-{}x{}.png", KEYFINCH_TEST_DATA_DIR, name,
                                             GetParam().width, GetParam().height);
        return kftest::MatchesReferenceImage(backend->Surface(), file,
                                             {.channel = 24, .differingFraction = 0.004});
    }
};

TEST_P(FinishedScreenImageTest, CodeListAndRatingPanelLookAsStored) {
    LaunchWithCodes();
    EXPECT_TRUE(LooksAsStored("code-list"));
    OpenMenu();
    ASSERT_TRUE(Tap("RATE THE APP"));
    Settle();
    EXPECT_TRUE(LooksAsStored("rating-panel"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FinishedScreenImageTest,
                         ::testing::Values(WindowCase{540, 960}, WindowCase{405, 720}),
                         [](const ::testing::TestParamInfo<WindowCase>& size) {
                             return fmt::format("{}x{}", size.param.width, size.param.height);
                         });

}  // namespace
}  // namespace kftest
