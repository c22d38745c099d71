// The rating panel on the real screen, opened from the menu: the stars, the five-star path to the
// store page, the mail offered after a lower rating, the refusals while the panel pops in or out,
// and the rule that regaining focus never opens it.
#include <gmock/gmock.h>

#include "app/dialogs/CodeScreenFixture.h"
#include "app/screen/AppMenu.h"
#include "app/ui/FeedbackManager.h"
#include "app/ui/FeedbackScene.h"
#include "app/ui/StarPanel.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScreenSpace.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

// Drives the rating panel with taps on the real screen, then checks the stars, the buttons, the
// opened links and the save file. A test launches the app, opens the panel from the menu, taps a
// star, submits, and waits out the thank-you animation before it looks at what follows. The
// accessors go through the running controller on each call, so they need a launched app. Timing
// matters: the panel refuses to show or hide while it is popping, so the tests settle between
// steps unless the refusal itself is being tested.
class RatingPanelTest : public CodeScreenFixture {
protected:
    FeedbackManager& Feedback() { return *Controller().Screen().feedbackManager; }
    StarPanel& Stars() { return *Feedback().starPanel; }
    bool PanelOpen() { return Feedback().ratingToggle->ActiveInHierarchy(); }
    // Reads each star's own active flag, so the result does not depend on whether the panel around
    // it is open. Entry 0 is star 1: after a rating of 3 the list is true, true, true, false,
    // false.
    std::vector<bool> StarsShown() {
        std::vector<bool> shown;
        for (engine::GameObject* star : Stars().filledStars) {
            shown.push_back(star->ActiveSelf());
        }
        return shown;
    }
    // Taps the middle of the object's placed rectangle: one at x 100 with width 60 is tapped at x
    // 130.
    void TapObject(const engine::GameObject& object) {
        const engine::PixelRect rect = engine::PlacementOf(object).rect;
        TapAt({rect.x + rect.w / 2, rect.y + rect.h / 2});
    }
    // The stars are numbered from 1 in their scene paths. The lookup result is dereferenced
    // directly, so the number must name an existing star.
    void TapStar(int number) {
        TapObject(
            *app->GetScene().Find(std::string(rating_paths::kStars) + "/Star" + std::to_string(number)));
    }
    // From the menu, as a user opens it; the pop-in finishes.
    void OpenPanel() {
        OpenMenu();
        ASSERT_TRUE(Tap("RATE THE APP"));
        // Checked before settling: the panel must already be active while it pops in.
        ASSERT_TRUE(PanelOpen());
        Settle();
    }
    // The thank-you pop (0.3 s), its punch (2 s) and the pop-out.
    void FinishThanks() { Wait(3.0); }
};

TEST_F(RatingPanelTest, StarsFollowTheChosenRatingAndInvalidValuesClearThem) {
    LaunchWithCodes();
    OpenPanel();
    EXPECT_THAT(StarsShown(), ::testing::Each(false));
    EXPECT_FALSE(Stars().submitButton->Interactable());
    EXPECT_TRUE(Stars().cancelButton->Interactable());

    TapStar(3);
    EXPECT_THAT(StarsShown(), ::testing::ElementsAre(true, true, true, false, false));
    EXPECT_TRUE(Stars().submitButton->Interactable());
    EXPECT_EQ(Stars().rating, 3);

    // The two values lie just outside 1 to 5. No star stands for them, so Rate is called directly.
    // The rejected number is still kept in rating; only the stars and the submit button show that
    // it is invalid.
    for (int invalid : {0, 6}) {
        Stars().Rate(invalid);
        EXPECT_THAT(StarsShown(), ::testing::Each(false));
        EXPECT_FALSE(Stars().submitButton->Interactable());
        EXPECT_EQ(Stars().rating, invalid);
        EXPECT_TRUE(Logged("Invalid star rating: " + std::to_string(invalid)));
    }
}

TEST_F(RatingPanelTest, FiveStarsOpenTheStorePageRecordTheRatingAndAskNothing) {
    LaunchWithCodes();
    OpenPanel();
    TapStar(5);
    // Counted after the star tap, so the difference is due to SUBMIT alone.
    const std::size_t opened = opener.Opened().size();
    ASSERT_TRUE(Tap("SUBMIT"));
    ASSERT_EQ(opener.Opened().size(), opened + 1);
    EXPECT_EQ(
        opener.Opened().back(),
        app->GetScene().GetServices().Get<AppEnvironment>().settings.feedbackManager.androidAppFeedbackUrl);
    EXPECT_TRUE(Logged("Great, 5* rating!"));
    EXPECT_TRUE(SavedOnDisk().rated);  // saved at once, before the animation
    // Both buttons are locked by the same tap, so the running thanks can be neither submitted
    // again nor cancelled.
    EXPECT_FALSE(Stars().submitButton->Interactable());
    EXPECT_FALSE(Stars().cancelButton->Interactable());
    EXPECT_TRUE(Feedback().thankYouText->ActiveSelf());
    EXPECT_FALSE(Feedback().stars->ActiveSelf());

    FinishThanks();
    EXPECT_FALSE(PanelOpen());
    EXPECT_TRUE(DialogTitles().empty());
    // Still one more than before: the end of the animation opens nothing further.
    EXPECT_EQ(opener.Opened().size(), opened + 1);
}

TEST_F(RatingPanelTest, LowerRatingsOfferTheMailWithTheVersionInTheSubject) {
    // Each rating gets its own launch. The rated flag is saved in every round, so the data folder
    // is emptied at the end of the loop to keep it from the next one.
    for (int stars = 1; stars <= 4; ++stars) {
        SCOPED_TRACE(stars);
        LaunchWithCodes();
        OpenPanel();
        TapStar(stars);
        const std::size_t opened = opener.Opened().size();
        ASSERT_TRUE(Tap("SUBMIT"));
        EXPECT_EQ(opener.Opened().size(), opened);  // no store page
        EXPECT_TRUE(SavedOnDisk().rated);
        FinishThanks();
        EXPECT_FALSE(PanelOpen());
        ASSERT_THAT(DialogTitles(), ::testing::ElementsAre("Thanks for your feedback."));

        ASSERT_TRUE(Tap("YES"));
        ASSERT_EQ(opener.Opened().size(), opened + 1);
        EXPECT_THAT(opener.Opened().back(), ::testing::StartsWith("mailto:"));
        // The subject is percent-encoded inside the address, so the space after "Build:" appears
        // as %20.
        EXPECT_THAT(opener.Opened().back(),
                    ::testing::HasSubstr(std::string("Build:%20") + KEYFINCH_VERSION));
        Settle();
        EXPECT_EQ(DialogTitles().size(), 1U);  // YES leaves the question up
        ASSERT_TRUE(Tap("NO"));
        Settle();
        EXPECT_TRUE(DialogTitles().empty());
        // The app is closed before its folder is removed, so it never runs on files deleted under
        // it.
        Close();
        std::filesystem::remove_all(DataDir());
        std::filesystem::create_directories(DataDir());
    }
}

TEST_F(RatingPanelTest, ShowAndHideAreRefusedWhileThePanelPopsAndAReopenedPanelStartsAfresh) {
    LaunchWithCodes();
    OpenMenu();
    ASSERT_TRUE(Tap("RATE THE APP"));
    // No settling after the tap: this proves that the next call really falls within the pop-in.
    ASSERT_TRUE(Tweening(FeedbackManager::kShowTweenId));
    Feedback().HideRatingDialog();  // cancel while popping in
    Settle();
    EXPECT_TRUE(PanelOpen());
    // Full scale shows that the refused hide did not stop the pop-in partway.
    EXPECT_FLOAT_EQ(Feedback().ratingPanel->GetTransform().LocalScale().x, 1);

    TapStar(2);
    ASSERT_TRUE(Tap("SUBMIT"));
    FinishThanks();
    ASSERT_TRUE(Tap("NO"));
    Settle();

    // The last round left two stars chosen, both buttons locked and the thanks in place of the
    // stars. Showing the panel again has to undo all of it.
    Feedback().ShowRatingDialog();
    Settle();
    EXPECT_TRUE(PanelOpen());
    EXPECT_THAT(StarsShown(), ::testing::Each(false));
    EXPECT_FALSE(Stars().submitButton->Interactable());
    EXPECT_TRUE(Stars().cancelButton->Interactable());
    EXPECT_TRUE(Feedback().stars->ActiveSelf());
    EXPECT_FALSE(Feedback().thankYouText->ActiveSelf());
    ASSERT_TRUE(Tap("CANCEL"));
    Settle();
    EXPECT_FALSE(PanelOpen());
}

TEST_F(RatingPanelTest, RegainingFocusNeverOpensThePanel) {
    LaunchWithCodes();
    EXPECT_FALSE(Feedback().EligibleForRatingRequest());
    ASSERT_TRUE(Step("focus lost"));
    // The clock moves two hours between losing and regaining focus, so even a long absence must
    // neither count a request nor mark one as made.
    now += std::chrono::hours(2);
    ASSERT_TRUE(Step("focus gained"));
    Settle();
    EXPECT_FALSE(PanelOpen());
    EXPECT_EQ(Saved().ratingRequestNumber, 0);
    EXPECT_FALSE(Saved().ratingRequestMade);
}

}  // namespace
}  // namespace kftest
