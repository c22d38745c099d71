// The list as the user sees it, at a fixed instant: live codes counting down in their colours, a
// code marked used, one that never expires and an expired one, rendered headless and compared with
// the stored reference image, so a change of the rows' layout or looks shows up here.
#include <gtest/gtest.h>

#include <memory>

#include "app/screen/CodeListFixture.h"
#include "app/ui/ScreenColor.h"
#include "app/ui/ScreenParts.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Canvas.h"
#include "engine/gfx/FontCache.h"
#include "engine/ui/SceneRenderer.h"
#include "support/ImageCompare.h"

namespace kf {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using testing_support::kNow;
using testing_support::MakeCode;

// The member order matters because destruction runs in reverse: view_ goes first, while the host
// and the scene holding its content are still there. saved_ has to come before host_, which is
// built from it.
class CodeListScreenshotTest : public testing::Test {
protected:
    void SetUp() override {
        auto fonts = engine::FontCache::Create(
            {KEYFINCH_ASSET_DIR "/fonts/DejaVuSans.ttf", KEYFINCH_ASSET_DIR "/fonts/DejaVuSans-Bold.ttf"});
        // A fatal failure in SetUp makes gtest skip the test body, so a missing font is reported
        // here and view_ is never used while null.
        ASSERT_TRUE(fonts.ok()) << fonts.error();
        fonts_ = std::move(fonts).value();
        auto backend = engine::HeadlessBackend::Create({});
        ASSERT_TRUE(backend.ok()) << backend.error();
        backend_ = std::move(backend).value();
        scene_.GetServices().Provide(*fonts_);
        // The screen takes the backend's own size, so the layout fills exactly the surface that is
        // later compared.
        scene_.GetScreen().SetSize(backend_->Size().w, backend_->Size().h);

        engine::GameObject& canvas = scene_.CreateObject("Canvas");
        canvas.AddComponent<engine::Canvas>();
        engine::GameObject& content = *kf::parts::AddScrollView(canvas, "Viewport", "Content").content;

        // With either switch off, the used or the expired row would be filtered out of the
        // picture.
        saved_.showUsedSwitch = true;
        saved_.showExpiredSwitch = true;
        // The countdown texts come from this clock. A real clock would change them, and so the
        // image, on every run.
        host_.now = [] { return kNow; };
        settings_.shiftCodePanelSetter.gradient = {{0.0f, {0.90f, 0.22f, 0.21f, 1.0f}},
                                                   {0.5f, {1.00f, 0.66f, 0.15f, 1.0f}},
                                                   {1.0f, {0.40f, 0.73f, 0.42f, 1.0f}}};
        settings_.shiftCodePanelSetter.usedCodeColor = {0.5f, 0.5f, 0.5f, 1.0f};
        view_ = std::make_unique<CodeListView>(
            content, MakeCodeRowTemplates(settings_.shiftCodePanelSetter, settings_.codeListTheme),
            CodeListLayout{24, 240}, host_);
    }

    engine::Scene scene_;
    std::unique_ptr<engine::FontCache> fonts_;
    std::unique_ptr<engine::HeadlessBackend> backend_;
    SceneSettings settings_;
    SavedData saved_;
    testing_support::TestListHost host_{saved_};
    std::unique_ptr<CodeListView> view_;
};

TEST_F(CodeListScreenshotTest, MatchesTheReferenceImage) {
    // With 12 hours and 5 minutes left of a day, this code sits just past the gradient's middle
    // stop at 0.5.
    auto halfDay = MakeCode("HXKBT-W3J6T-9CSTB-JTBJ3-FRTJK", kNow - hours{2}, kNow + hours{12} + minutes{5});
    halfDay->SetReward("3 Golden Keys");
    auto week = MakeCode("ZWCJB-9SRJJ-RJCTK-BBB3T-JKFW5", kNow - hours{20}, kNow + hours{24 * 7});
    week->SetReward("Diamond Key and a cosmetic pack for every Vault Hunter");
    week->SetPlatform("Xbox, PlayStation, PC");
    auto used = MakeCode("5XKBJ-ZSJ3T-WTHTB-3BT3B-W56XH", kNow - hours{30}, kNow + hours{50});
    used->SetReward("5 Golden Keys");
    auto forever = MakeCode("CH5BB-BTTJ3-5ZK3R-TJTTB-ZRWRX", kNow - hours{40}, std::nullopt);
    forever->SetReward("Skin: Neon Finch");
    auto gone = MakeCode("KXWBT-XCFJB-HC6JB-TB3TJ-W6K9B", kNow - hours{1}, kNow - hours{1});
    ShiftCodeList codes{gone, forever, used, week, halfDay};
    // Being used is recorded in the saved data by the code's text, not on the code object.
    saved_.usedCodes = {used->Code()};
    // The list above is deliberately not in display order, so the sort decides the order of the
    // rows in the image.
    SortShiftCodes(codes, SortOrder::ByGroup, kNow);
    view_->DisplayShiftCodes(codes);
    // One frame runs before drawing so that components which fill themselves in on a frame have
    // done so.
    scene_.Step(1.0 / 60.0);

    engine::RenderScene(scene_, backend_->BeginDraw(), ToEngineColor(settings_.appManager.themeDark));
    // A fraction of 0.004 lets four pixels in a thousand differ, which absorbs small rendering
    // differences but not a moved row.
    EXPECT_TRUE(kftest::MatchesReferenceImage(backend_->Surface(),
                                              KEYFINCH_TEST_DATA_DIR "/codelist/code_list.png",
                                              {.channel = 24, .differingFraction = 0.004}));
}

}  // namespace
}  // namespace kf
