// The alert dialog on the real screen: its two forms, panel height, tween ids, suppression of a
// same-title dialog, Hide during and after the show, input blocked behind it, and its links.
#include "app/model/RequestFailure.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/KeyfinchScene.h"
#include "app/ui/LinkHash.h"
#include "app/ui/OpenHyperlinks.h"
#include "engine/core/Screen.h"
#include "engine/core/TweenManager.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScreenSpace.h"
#include "engine/ui/ScrollView.h"
#include "tests/app/screen/AppFixture.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

// Opens dialogs through the controller's own dialog service in a launched app, then inspects the
// resulting DisplayAlert and its tweens. Setup leaves the app idle with no dialog open, so what a
// test finds is what it showed itself. Timing matters throughout: checks made straight after
// showing or hiding see a running tween, while those after Settle see the finished state. The
// later tests cover link lookup and hashing without an app, and a dialog on a low canvas.
class DisplayAlertTest : public AppFixture {
protected:
    void SetUp() override {
        // The served codes and the consented save must be in place before Launch; with the
        // packaged save instead, the app opens its terms dialog at startup. Waiting for the one
        // fetch keeps its reply from arriving in the middle of a test.
        ServeCodes();
        WriteConsentedSave();
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == 1; }));
        Settle();
        ASSERT_TRUE(Dialogs().empty());
    }

    // Returns null when the dialog is suppressed, so callers check the result before using it.
    Alert* ShowOk(const std::string& title, int height = 1280) {
        AlertContent content;
        content.title = title;
        content.body = "Body of " + title;
        // A press only runs this action; the dialog stays open unless the action itself calls
        // Hide.
        content.ok = {"OK", [this](Alert& dialog) {
                          ++okPresses;
                          dialog.Hide();
                      }};
        content.height = height;
        return Controller().Dialogs().ShowAlert(std::move(content));
    }

    // Compares world rectangles with no tolerance; edges that touch count as inside.
    static bool Within(const engine::GameObject& inner, const engine::GameObject& outer) {
        const engine::Rect a = inner.GetTransform().WorldRect();
        const engine::Rect b = outer.GetTransform().WorldRect();
        return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
    }

    engine::TweenManager& Tweens() { return app->GetScene().GetServices().Get<engine::TweenManager>(); }
    // A missing object counts as not shown, and so does one whose parent is inactive.
    static bool Shows(engine::GameObject* object) { return object != nullptr && object->ActiveInHierarchy(); }

    int okPresses = 0;
    bool refusalShown = false;
};

TEST_F(DisplayAlertTest, OneButtonFormShowsOnlyTheOkButton) {
    // The cast yields null both for a suppressed dialog and for an alert of another type, so the
    // assertion below catches either.
    auto* dialog = dynamic_cast<DisplayAlert*>(ShowOk("Single"));
    ASSERT_NE(dialog, nullptr);
    Settle();
    EXPECT_TRUE(Shows(dialog->okButton));
    EXPECT_FALSE(Shows(dialog->yesButton));
    EXPECT_FALSE(Shows(dialog->noButton));
    EXPECT_EQ(dialog->titleTMP->Text(), "Single");
    EXPECT_EQ(dialog->bodyTMP->Text(), "Body of Single");
    EXPECT_EQ(dialog->okButtonTMP->Text(), "OK");
    EXPECT_EQ(dialog->dialogPanel->GetTransform().LocalScale(), engine::Vec3::One());
    // The root covers the whole canvas and is the canvas's frontmost child.
    EXPECT_EQ(dialog->GetGameObject().GetParent(), Controller().Screen().canvas);
    // Sibling indexes start at 0 and later siblings are drawn over earlier ones, so the frontmost
    // of five children has index 4.
    EXPECT_EQ(dialog->GetGameObject().SiblingIndex(), Controller().Screen().canvas->ChildCount() - 1);
    EXPECT_EQ(dialog->GetGameObject().GetTransform().WorldRect(),
              Controller().Screen().canvas->GetTransform().WorldRect());
}

TEST_F(DisplayAlertTest, TwoButtonFormShowsOnlyYesAndNo) {
    int yes = 0;
    int no = 0;
    AlertContent content;
    content.title = "Question";
    content.body = "Well?";
    content.ok = {"YES", [&](Alert&) { ++yes; }};  // leaves the dialog open
    // Setting `no` selects the two-button form; `ok` then supplies the YES button instead of the
    // single one.
    content.no = AlertButton{"NO", [&](Alert& dialog) {
                                 ++no;
                                 dialog.Hide();
                             }};
    auto* dialog = dynamic_cast<DisplayAlert*>(Controller().Dialogs().ShowAlert(std::move(content)));
    ASSERT_NE(dialog, nullptr);
    Settle();
    EXPECT_FALSE(Shows(dialog->okButton));
    EXPECT_TRUE(Shows(dialog->yesButton));
    EXPECT_TRUE(Shows(dialog->noButton));
    EXPECT_EQ(dialog->yesButtonTMP->Text(), "YES");
    EXPECT_EQ(dialog->noButtonTMP->Text(), "NO");

    // YES goes first because its action does not hide the dialog, which leaves NO available for
    // the second half of the test.
    ASSERT_TRUE(Tap("YES"));
    Settle();
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{"Question"});
    ASSERT_TRUE(Tap("NO"));
    Settle();
    EXPECT_EQ(no, 1);
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(DisplayAlertTest, HeightSetsThePanelUpToTheCanvasLessItsMargins) {
    auto* normal = dynamic_cast<DisplayAlert*>(ShowOk("Normal"));
    // The different title matters: a second dialog with the first one's title would be suppressed
    // while that one is still animating.
    auto* tall = dynamic_cast<DisplayAlert*>(ShowOk("Tall", 2000));
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(tall, nullptr);
    Settle();
    EXPECT_EQ(normal->dialogPanelRect->Size().y, 1280);
    // The canvas is 1920 units high: 2000 would reach past both of its edges.
    const float canvasHeight = Controller().Screen().canvas->GetTransform().Size().y;
    // Guards the premise of the test: 2000 is only too tall while the canvas is lower than that.
    ASSERT_EQ(canvasHeight, 1920);
    // The margin is taken off at both top and bottom, so a margin of 50 would leave 1820 of the
    // 1920 units.
    EXPECT_EQ(tall->dialogPanelRect->Size().y, canvasHeight - 2 * tall->screenMargin);
    EXPECT_EQ(tall->dialogPanelRect->Size().x, normal->dialogPanelRect->Size().x);
    EXPECT_TRUE(Within(*tall->dialogPanel, *Controller().Screen().canvas));
    // Short bodies need no scrolling.
    EXPECT_FALSE(normal->bodyScrollView->Enabled());
    EXPECT_FALSE(tall->bodyScrollView->Enabled());
}

TEST_F(DisplayAlertTest, SameTitleWhileAnimatingIsSuppressedAndGone) {
    Alert* first = ShowOk("Please check your connection.");
    // No frame runs between the two calls, so the first dialog's show tween is still going when
    // the second is asked for.
    Alert* second = ShowOk("Please check your connection.");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    Frames(1);  // the suppressed instance goes at the end of the frame
    // Inactive objects are included, so a suppressed dialog that was merely switched off instead
    // of destroyed would make the count 2.
    EXPECT_EQ(app->GetScene().FindComponents<DisplayAlert>(engine::Include::Inactive).size(), 1u);

    // Once the first has finished popping in, the same title may be shown again.
    Settle();
    // The first dialog is still open here, which shows that suppression depends on the running
    // animation and not on an open dialog with the same title.
    EXPECT_NE(ShowOk("Please check your connection."), nullptr);
}

TEST_F(DisplayAlertTest, DifferentTitlesBothShowTheLaterInFront) {
    auto* first = dynamic_cast<DisplayAlert*>(ShowOk("First"));
    auto* second = dynamic_cast<DisplayAlert*>(ShowOk("Second"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Settle();
    // The titles are listed in the order the dialogs were shown, and the sibling indexes below
    // confirm that the later one is in front.
    EXPECT_EQ(DialogTitles(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_GT(second->GetGameObject().SiblingIndex(), first->GetGameObject().SiblingIndex());
}

TEST_F(DisplayAlertTest, TweenIdsAreTheTitleFollowedByTheirNames) {
    ASSERT_NE(ShowOk("Saved"), nullptr);
    // The tween is registered before ShowAlert returns, under "Saved" + "ShowAlertTween"; no frame
    // has to pass first.
    EXPECT_TRUE(Tweens().IsTweening("SavedShowAlertTween"));
    Settle();
    EXPECT_FALSE(Tweens().IsTweening("SavedShowAlertTween"));
    Dialogs()[0]->Hide();
    EXPECT_TRUE(Tweens().IsTweening("SavedHideAlertTween"));

    // With an empty title nothing is put in front, so the ids are the bare names. The "Saved"
    // dialog is still hiding at this point, but under an id of its own.
    auto* untitled = dynamic_cast<DisplayAlert*>(ShowOk(""));
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->ShowTweenId(), "ShowAlertTween");
    EXPECT_EQ(untitled->HideTweenId(), "HideAlertTween");
    EXPECT_TRUE(Tweens().IsTweening("ShowAlertTween"));
}

TEST_F(DisplayAlertTest, HideDuringTheShowTweenIsIgnored) {
    auto* dialog = dynamic_cast<DisplayAlert*>(ShowOk("Early"));
    ASSERT_NE(dialog, nullptr);
    // Two frames are enough for the show tween to be under way but not finished.
    Frames(2);
    dialog->Hide();
    // An early Hide is dropped, not queued: if it were kept for later, the dialog would be gone
    // once everything has settled.
    Settle();
    ASSERT_EQ(DialogTitles(), std::vector<std::string>{"Early"});
    EXPECT_EQ(dialog->dialogPanel->GetTransform().LocalScale(), engine::Vec3::One());
}

TEST_F(DisplayAlertTest, ButtonPressedDuringTheShowTweenRunsButDoesNotClose) {
    ASSERT_NE(ShowOk("Quick"), nullptr);
    Frames(1);
    // Press calls the button directly instead of tapping the screen. The action runs and counts,
    // but the Hide inside it falls in the show tween and is ignored, so a second press is needed
    // to close the dialog.
    FindButton("OK")->Press();
    EXPECT_EQ(okPresses, 1);
    Settle();
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{"Quick"});
    ASSERT_TRUE(Tap("OK"));
    Settle();
    EXPECT_EQ(okPresses, 2);
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(DisplayAlertTest, HideTwiceDestroysOnce) {
    auto* dialog = dynamic_cast<DisplayAlert*>(ShowOk("Twice"));
    ASSERT_NE(dialog, nullptr);
    Settle();
    dialog->Hide();
    dialog->Hide();
    // The second Hide must not start another tween. The count covers every tween in the manager,
    // so the show tween has to be over before the first Hide.
    EXPECT_EQ(Tweens().RunningCount(), 1u);
    Settle();
    EXPECT_TRUE(app->GetScene().FindComponents<DisplayAlert>(engine::Include::Inactive).empty());
}

TEST_F(DisplayAlertTest, BackdropTakesTapsMeantForWhatIsBehind) {
    int menuTaps = 0;
    engine::GameObject* menu = app->GetScene().Find(scene_paths::kMenuButton);
    ASSERT_NE(menu, nullptr);
    menu->GetComponent<engine::Button>()->onClick.AddListener([&] { ++menuTaps; });

    // The position is measured before the dialog opens, because the raw tap below needs the
    // button's place without looking it up by caption.
    const engine::PixelRect rect = engine::PlacementOf(*menu).rect;
    const engine::PixelPoint centre{rect.x + rect.w / 2, rect.y + rect.h / 2};

    ASSERT_NE(ShowOk("Modal"), nullptr);
    Settle();
    EXPECT_FALSE(Tap("MENU"));  // the driver sees it covered
    // This tap goes to the spot itself, past the driver's refusal, so it checks that the backdrop
    // really swallows the input.
    TapAt(centre);
    EXPECT_EQ(menuTaps, 0);
    ASSERT_TRUE(Tap("OK"));
    Settle();
    // Once the dialog has closed, the same button reacts again, so the zero above was not due to a
    // listener that never fires.
    ASSERT_TRUE(Tap("MENU"));
    EXPECT_EQ(menuTaps, 1);
}

TEST_F(DisplayAlertTest, TermsLinksOpenTheirPages) {
    // Setup has already launched with consent given, so the app is closed and started again on the
    // packaged save to bring up the terms dialog.
    Close();
    WriteSaveFile(SavedData::Packaged(KEYFINCH_VERSION).ToJson());
    Launch();
    Settle();
    ASSERT_EQ(DialogTitles(), std::vector<std::string>{"We've updated our Terms"});
    engine::Label* body = Dialogs()[0]->bodyTMP;
    std::vector<engine::LinkRegion> links = body->ScreenLinks();
    ASSERT_GE(links.size(), 2u);
    auto centre = [](const engine::LinkRegion& link) {
        return engine::PixelPoint{link.rect.x + link.rect.w / 2, link.rect.y + link.rect.h / 2};
    };
    for (const engine::LinkRegion& link : links) {
        TapAt(centre(link));
    }
    const AppManagerSettings& s = options.environment.settings.appManager;
    std::vector<std::string> expected;
    // The expected addresses are built from the regions found, in tap order, so the check holds
    // for any number of regions from two up. An id other than TermsOfService is expected to open
    // the privacy policy.
    for (const engine::LinkRegion& link : links) {
        expected.push_back(link.id == "TermsOfService" ? s.termsOfServiceUrl : s.privacyPolicyUrl);
    }
    EXPECT_EQ(opener.Opened(), expected);
    // A tap on the body beside the links opens nothing.
    const engine::PixelRect bodyRect = engine::PlacementOf(body->GetGameObject()).rect;
    TapAt({bodyRect.x + 4, bodyRect.y + 4});
    EXPECT_EQ(opener.Opened().size(), expected.size());
}

// A service's refusal may quote what a user typed: its tags are shown as written, never read, so
// it can neither colour the dialog nor put a link in it. The app's own bodies keep their tags.
TEST_F(DisplayAlertTest, ARefusalQuotingMarkupShowsItAsWrittenWithoutALink) {
    // The quoted markup holds a well-formed link with an id the app knows, so reading the tags
    // would produce a tappable region and drop the tags from the drawn text.
    const std::string quoted = R"(code "<link="TermsOfService"><color=red>X</color></link>" already exists)";
    ShowRefusalAlert(Controller().Dialogs(), refusalShown, "Code not added", quoted);
    Settle();
    ASSERT_EQ(DialogTitles(), std::vector<std::string>{"Code not added"});
    engine::Label* body = Dialogs()[0]->bodyTMP;
    const engine::TextLayout& layout = body->CurrentLayout(engine::PlacementOf(body->GetGameObject()));
    std::string shown;
    // Joins the text of the laid-out runs, which is what gets drawn, rather than the string the
    // label was given.
    for (const engine::GlyphRun& run : layout.runs) {
        shown += run.text;
    }
    // Every tag is on the screen as text (lines may break at the spaces).
    std::erase(shown, ' ');
    std::string unbroken = quoted;
    std::erase(unbroken, ' ');
    EXPECT_EQ(shown, unbroken);
    EXPECT_TRUE(body->ScreenLinks().empty());

    // The refusal is closed first, or its title would also be in the list checked below.
    ASSERT_TRUE(Tap("OK"));
    Settle();
    // The counterpart: a body passed straight to ShowAlert with the same link id does yield a
    // region, so the lack of one above comes from how ShowRefusalAlert treats its text.
    AlertContent markup;
    markup.title = "Own words";
    markup.body = R"(Read the <link="TermsOfService">terms</link>)";
    markup.ok = {"OK", [](Alert& dialog) { dialog.Hide(); }};
    Controller().Dialogs().ShowAlert(std::move(markup));
    Settle();
    ASSERT_EQ(DialogTitles(), std::vector<std::string>{"Own words"});
    EXPECT_EQ(Dialogs()[0]->bodyTMP->ScreenLinks().size(), 1u);
}

TEST(OpenHyperlinksTest, LinkIdsNameTheControllersPages) {
    AppManagerSettings s;
    s.paidPlayStoreUrl = "paid";
    s.privacyPolicyUrl = "privacy";
    s.termsOfServiceUrl = "terms";
    EXPECT_EQ(OpenHyperlinks::AddressForLink("PaidApp", s), "paid");
    EXPECT_EQ(OpenHyperlinks::AddressForLink("PrivacyPolicy", s), "privacy");
    EXPECT_EQ(OpenHyperlinks::AddressForLink("TermsOfService", s), "terms");
    // Ids are matched by exact case, and an unknown or empty id gives no value rather than an
    // empty address.
    EXPECT_EQ(OpenHyperlinks::AddressForLink("termsofservice", s), std::nullopt);
    EXPECT_EQ(OpenHyperlinks::AddressForLink("", s), std::nullopt);
}

TEST(LinkHashTest, CodesAreThe33XorHashOfTheUtf16Units) {
    EXPECT_EQ(LinkHashCode("PaidApp"), -1003397219);
    EXPECT_EQ(LinkHashCode(""), 0);
    EXPECT_EQ(LinkHashCode("A"), 65);
    // Starting from 0, each unit gives hash * 33 ^ unit: "A" is 65, then 65 * 33 = 2145, and 2145
    // ^ 66 = 2083. Longer ids overflow 32 bits and wrap, which is how "PaidApp" comes out
    // negative.
    EXPECT_EQ(LinkHashCode("AB"), (65 * 33) ^ 66);
    // A character outside the BMP counts as its two surrogate units.
    EXPECT_EQ(LinkHashCode("\xF0\x9F\x98\x80"), static_cast<std::int32_t>((0xD83Du * 33u) ^ 0xDE00u));
}

// The welcome text on a screen half as tall as usual: the panel stays on the canvas and the body
// scrolls until its last line shows.
class ShortScreenDialogTest : public AppFixture {};

TEST_F(ShortScreenDialogTest, WelcomeFitsTheCanvasAndItsLastLineScrollsIntoView) {
    // The size has to be set before Launch. At 480 pixels high the canvas measures 960 units, two
    // to the pixel.
    surfaceSettings.size = {540, 480};
    Launch();
    CanvasFollowsTheScreen();
    Settle();
    ASSERT_TRUE(Tap("Accept"));
    Settle();
    ASSERT_FALSE(DialogTitles().empty());
    ASSERT_EQ(DialogTitles().back(), "Welcome!");
    DisplayAlert& welcome = *Dialogs().back();
    const engine::Rect canvas = Controller().Screen().canvas->GetTransform().WorldRect();
    ASSERT_EQ(canvas.height, 960);
    const engine::Rect panel = welcome.dialogPanel->GetTransform().WorldRect();
    // The half unit on either side allows for rounding in the layout.
    EXPECT_GE(panel.y, canvas.y + welcome.screenMargin - 0.5F);
    EXPECT_LE(panel.y + panel.height, canvas.y + canvas.height - welcome.screenMargin + 0.5F);
    ASSERT_TRUE(welcome.bodyScrollView->Enabled());
    // The two-space indent in the dump means the label is a direct child of the scroll view; a
    // failure prints the whole dump.
    EXPECT_NE(Dump().find("ScrollView\n  Label \"Our app is not affiliated"), std::string::npos) << Dump();

    // Where the text's last line is, and where the visible part of the body is, on the screen.
    const auto lastLineBottom = [&] {
        engine::Label& text = *welcome.bodyTMP;
        const engine::ScreenPlacement placement = engine::PlacementOf(text.GetGameObject());
        // A run's rectangle is relative to the label and unscaled, so it is scaled and then moved
        // by the label's top. The placement is read again on each call because scrolling moves the
        // label.
        const engine::PixelRect last = text.CurrentLayout(placement).runs.back().rect;
        return placement.rect.y + (last.y + last.h) * placement.scale;
    };
    const engine::PixelRect view = engine::PlacementOf(welcome.bodyScrollView->GetGameObject()).rect;
    // The last line must start out below the visible part, or the check after the drag would pass
    // without any scrolling.
    EXPECT_GT(lastLineBottom(), view.Bottom());

    // The drag is much longer than the screen is high, so the body should come to rest at its end,
    // where the normalized position is 0.
    ASSERT_TRUE(Step("drag 0 -1500"));
    Wait(2);
    EXPECT_LE(lastLineBottom(), view.Bottom() + 1);
    // Rules out the opposite miss, a last line scrolled out past the top of the view.
    EXPECT_GT(lastLineBottom(), view.y);
    EXPECT_NEAR(welcome.bodyScrollView->NormalizedPosition(), 0, 0.001);
    // The button below the body still answers.
    ASSERT_TRUE(Tap("I UNDERSTAND"));
    Settle();
    EXPECT_TRUE(Saved().consent);
}

TEST_F(ShortScreenDialogTest, ShownDialogFitsItselfToAResizedScreen) {
    Launch();
    CanvasFollowsTheScreen();
    Settle();
    ASSERT_TRUE(Tap("Accept"));
    Settle();
    DisplayAlert& welcome = *Dialogs().back();
    ASSERT_EQ(welcome.titleTMP->Text(), "Welcome!");
    // The starting state at full height: a tall panel whose body needs no scrolling, so the
    // changes below come from the resize alone.
    EXPECT_EQ(welcome.dialogPanelRect->Size().y, 1800);
    EXPECT_FALSE(welcome.bodyScrollView->Enabled());

    // A window turned on its side: the canvas keeps its width and loses half its height.
    app->GetScene().GetServices().Get<engine::Screen>().SetSize(1080, 960);
    Frames(2);  // the canvas takes the new size in one frame, the dialog follows in the next
    EXPECT_EQ(welcome.dialogPanelRect->Size().y, 960 - 2 * welcome.screenMargin);
    // The body that fitted before is now taller than its view, so scrolling has to switch on in a
    // dialog that is already open.
    EXPECT_TRUE(welcome.bodyScrollView->Enabled());
}

}  // namespace
}  // namespace kftest
