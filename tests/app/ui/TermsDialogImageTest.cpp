// What the first start looks like: the terms dialog over the empty screen, rendered headless at
// 540 x 960 and compared with the stored picture (small tolerance for font rasterising). Set
// KEYFINCH_UPDATE_REFERENCE=1 to rewrite the picture after an intended change of the looks.
#include "support/ImageCompare.h"
#include "tests/app/screen/AppFixture.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using TermsDialogImageTest = AppFixture;

TEST_F(TermsDialogImageTest, FirstStartLooksAsStored) {
    Launch();
    Settle();
    ASSERT_EQ(DialogTitles(), std::vector<std::string>{"We've updated our Terms"});
    loop->Draw();
    EXPECT_TRUE(kftest::MatchesReferenceImage(backend->Surface(),
                                              std::string(KEYFINCH_TEST_DATA_DIR) + "/app/terms-dialog.png",
                                              {.channel = 24, .differingFraction = 0.004}));
}

}  // namespace
}  // namespace kftest
