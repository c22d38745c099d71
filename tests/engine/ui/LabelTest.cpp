/*
 * Checks how a label turns tagged text into visible text, layout and tappable links. The fixtures
 * place a label on a panel and put a LinkRecorder on the same object, so a simulated tap travels
 * through pointer dispatch to the recorder, which asks the label what link lies there. Expected
 * tap points are computed from ScreenLinks(), which gives pixel rectangles with y downwards and
 * has to be read again after the text or a transform changes. Other tests look straight at the
 * layout for caching, decorations, font size and ellipsis.
 */
#include "engine/ui/Label.h"

#include <gtest/gtest.h>

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScreenSpace.h"
#include "engine/ui/UiFixture.h"

namespace engine {
namespace {

// The color and u tags are closed in the order they were opened, not nested, and the label must
// cope with that. Blank lines separate the two links, which the tests on distance rely on.
const char* kConsent =
    "To use the app, agree to our Terms of Service and read our Privacy Policy\n\n"
    "<color=blue><u><link=\"TermsOfService\">Terms of Service</link>\n\n"
    "<link=\"PrivacyPolicy\">Privacy Policy</link></color></u>";

// Records the link under each click on its label, as a link opener does.
class LinkRecorder : public Component, public PointerHandler {
public:
    // Keeps the ids in the order of the clicks, repeats included.
    std::vector<std::string> clicked;
    void OnPointerClick(const PointerEvent& event) override {
        // The label is fetched without a check, so this component must sit on an object that has
        // one. A click beside the links gives no id and is not recorded.
        if (auto id = GetComponent<Label>()->LinkAt(event.position)) {
            clicked.push_back(*id);
        }
    }
};

// Shows the consent text centred in a panel, with a recorder for clicked links.
class LabelTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        panel_ = &Box("Panel", 90, 400, 900, 1200);
        panel_->AddComponent<Image>(colors::White, 40);
        // A margin of 40 on each side leaves 900 - 80 = 820 by 1200 - 80 = 1120 for the text.
        GameObject& body = Box("Body", *panel_, 40, 40, 820, 1120);
        label_ = &AddLabel(body, kConsent, 48);
        label_->SetColor(colors::Black);
        label_->SetAlignment(HorizontalAlignment::Center, VerticalAlignment::Middle);
        recorder_ = &body.AddComponent<LinkRecorder>();
        Frames();
    }
    static PixelPoint Centre(const PixelRect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

    GameObject* panel_ = nullptr;
    Label* label_ = nullptr;
    LinkRecorder* recorder_ = nullptr;
};

TEST_F(LabelTest, ShowsTheTextWithoutTags) {
    EXPECT_EQ(label_->VisibleText(),
              "To use the app, agree to our Terms of Service and read our Privacy Policy\n\n"
              "Terms of Service\n\nPrivacy Policy");
}

TEST_F(LabelTest, FindsEachLinkOnTheScreen) {
    auto links = label_->ScreenLinks();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].id, "TermsOfService");
    EXPECT_EQ(links[1].id, "PrivacyPolicy");
    // Pixel y grows downwards, so this says that the first link is entirely above the second.
    EXPECT_LT(links[0].rect.Bottom(), links[1].rect.y);
    for (const auto& link : links) {
        EXPECT_EQ(label_->LinkAt(Centre(link.rect)), link.id);
        // Two pixels to the left is already a miss: the tap area grows in height only, not
        // sideways.
        EXPECT_EQ(label_->LinkAt({link.rect.x - 2, Centre(link.rect).y}), std::nullopt);
    }
    // The plain text above the links holds none.
    EXPECT_EQ(label_->LinkAt({links[0].rect.x + 5, links[0].rect.y - 60}), std::nullopt);
}

TEST_F(LabelTest, ATapOnALinkReachesTheLabelsHandlerWithThatLink) {
    auto links = label_->ScreenLinks();
    ASSERT_EQ(links.size(), 2u);
    // Tapped in reverse order, so the recorded ids must come from the position and not from the
    // order of the links. The third tap hits the label but no link.
    Tap(Centre(links[1].rect));
    Tap(Centre(links[0].rect));
    Tap({links[0].rect.x - 30, Centre(links[0].rect).y});
    EXPECT_EQ(recorder_->clicked, (std::vector<std::string>{"PrivacyPolicy", "TermsOfService"}));
}

TEST_F(LabelTest, LinksFollowAScaledPanel) {
    auto full = label_->ScreenLinks();
    // The panel spans 90 to 990 and 400 to 1600, so its middle is (540, 1000). With the pivot and
    // position set there, it shrinks around its own centre.
    panel_->GetTransform().SetPivot({0.5f, 0.5f});
    panel_->GetTransform().SetAnchoredPosition({540, 1000});
    panel_->GetTransform().SetLocalScale({0.5f, 0.5f, 1});
    Frames();
    auto half = label_->ScreenLinks();
    ASSERT_EQ(half.size(), 2u);
    EXPECT_NEAR(half[0].rect.w, full[0].rect.w / 2, 1);
    EXPECT_EQ(label_->LinkAt(Centre(half[0].rect)), "TermsOfService");
    // A panel scaled to nothing must offer no links to tap.
    panel_->GetTransform().SetLocalScale({0, 0, 1});
    Frames();
    EXPECT_TRUE(label_->ScreenLinks().empty());
}

TEST_F(LabelTest, KeepsItsLayoutWhenOnlyTheColourChanges) {
    ScreenPlacement placement = PlacementOf(label_->GetGameObject());
    const TextLayout* first = &label_->CurrentLayout(placement);
    // A copy of the text, so the check below would also notice a layout rebuilt at the same
    // address with other content.
    std::string firstRun = first->runs.front().text;
    label_->SetColor(Color::Hex(0xFF0000));
    EXPECT_EQ(&label_->CurrentLayout(placement), first);
    EXPECT_EQ(first->runs.front().text, firstRun);
    // Text does affect the layout, so this change must not be answered from the kept one.
    label_->SetText("Other");
    EXPECT_EQ(label_->CurrentLayout(placement).runs.front().text, "Other");
}

TEST_F(LabelTest, BaseStyleAppliesToTheWholeText) {
    label_->SetText("ABCDE-12345");
    label_->SetFontStyle(FontStyle::Strikethrough);
    const TextLayout& layout = label_->CurrentLayout(PlacementOf(label_->GetGameObject()));
    // One line of text gives one strikethrough, exactly as wide as its run.
    ASSERT_EQ(layout.decorations.size(), 1u);
    EXPECT_EQ(layout.decorations[0].rect.w, layout.runs[0].rect.w);
    label_->SetFontStyle(FontStyle::Normal);
    EXPECT_TRUE(label_->CurrentLayout(PlacementOf(label_->GetGameObject())).decorations.empty());
}

TEST_F(LabelTest, FontSizeFollowsTheCanvasScale) {
    label_->SetText("x");
    const TextLayout& layout = label_->CurrentLayout(PlacementOf(label_->GetGameObject()));
    EXPECT_EQ(layout.fontSize, 24);  // 48 units at half a pixel per unit
}

TEST_F(LabelTest, ATextThatDoesNotFitItsLineCanEndInAnEllipsis) {
    label_->SetText("A reward far too long for the width of its row");
    // Without wrapping the text stays on one line, so it has to run past the narrowed width of 400
    // units.
    label_->SetWrapping(TextWrapping::NoWrap);
    label_->GetGameObject().GetTransform().SetSizeDelta({400, 1120});
    // Taken after the resize, since the widths compared below come from it.
    ScreenPlacement placement = PlacementOf(label_->GetGameObject());
    EXPECT_GT(label_->CurrentLayout(placement).bounds.w, placement.unscaledWidth);  // by default it overflows
    label_->SetOverflow(TextOverflow::Ellipsis);
    const TextLayout& cut = label_->CurrentLayout(placement);
    // The ellipsis belongs to the same run as the shortened text, so its width counts towards the
    // limit.
    ASSERT_EQ(cut.runs.size(), 1u);
    EXPECT_TRUE(cut.runs[0].text.starts_with("A reward")) << cut.runs[0].text;
    EXPECT_TRUE(cut.runs[0].text.ends_with("…")) << cut.runs[0].text;
    EXPECT_LE(cut.bounds.w, placement.unscaledWidth + 0.5f);
    EXPECT_EQ(label_->VisibleText(),
              "A reward far too long for the width of its row");  // the text itself stays
}

// Whatever the text size, a link takes taps over at least 48 dp (144 canvas units, 72 pixels
// here) centred on its line, and not beyond that or beside its text.
class LinkTapArea : public LabelTest, public ::testing::WithParamInterface<float> {};

TEST_P(LinkTapArea, IsAtLeastAFingerHigh) {
    label_->SetText("<link=\"Terms\">Terms</link>");
    label_->SetFontSize(GetParam());
    Frames();
    auto links = label_->ScreenLinks();
    ASSERT_EQ(links.size(), 1u);
    PixelRect text = links[0].rect;
    constexpr float kFingerUnits = 144;  // 48 dp
    // The minimum is 144 * 0.5 = 72 pixels, so half is 36. A line taller than 72 pixels uses its
    // own height instead, which the largest sizes are there to try.
    float half = std::max(text.h, kFingerUnits * kPixelsPerUnit) / 2;
    PixelPoint centre = Centre(text);
    // One pixel inside the top and bottom edges counts; two pixels outside them, or three beside
    // the text, must add nothing.
    Tap({centre.x, centre.y - half + 1});
    Tap({centre.x, centre.y + half - 1});
    EXPECT_EQ(recorder_->clicked, (std::vector<std::string>{"Terms", "Terms"}));
    Tap({centre.x, centre.y - half - 2});
    Tap({centre.x, centre.y + half + 2});
    Tap({text.x - 3, centre.y});
    Tap({text.Right() + 3, centre.y});
    EXPECT_EQ(recorder_->clicked.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(TextSizes, LinkTapArea, ::testing::Values(24.0f, 48.0f, 96.0f, 200.0f),
                         [](const auto& testInfo) {
                             // The cast drops the decimals, because a point is not allowed in a
                             // GoogleTest name: 24.0 becomes "24".
                             return std::to_string(static_cast<int>(testInfo.param));
                         });

TEST_F(LabelTest, BetweenTwoNearLinksATapGoesToTheNearer) {
    auto links = label_->ScreenLinks();
    ASSERT_EQ(links.size(), 2u);
    // The tap areas of both links reach this midpoint, so two pixels either way decide which link
    // is nearer.
    float between = (Centre(links[0].rect).y + Centre(links[1].rect).y) / 2;
    ASSERT_LT(links[0].rect.Bottom(), between - 2);  // on neither link's text
    // The x has to lie within both link texts, as a tap beside a text never counts.
    float x = links[1].rect.x + 4;
    Tap({x, between + 2});
    Tap({x, between - 2});
    EXPECT_EQ(recorder_->clicked, (std::vector<std::string>{"PrivacyPolicy", "TermsOfService"}));
}

// A link on a label only as high as its line still takes taps a finger high, also just outside
// the label's rectangle, where the panel behind would have had them; a button there keeps its own.
class ThinLinkLabelTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        GameObject& panel = Box("Panel", 90, 400, 900, 1200);
        panel.AddComponent<Image>(colors::White, 40);
        // The button starts at y 660, four units above the line's top edge at 656, so the link's
        // reach of 72 units from its centre extends over it.
        button_ = &Box("Button", panel, 0, 660, 450, 100);
        button_->AddComponent<Image>(colors::Black);
        button_->AddComponent<Button>().onClick.AddListener([this] { ++buttonClicks_; });
        GameObject& line = Box("Line", panel, 0, 600, 900, 56);
        Label& label = AddLabel(line, "<link=\"Terms\">Terms of Service</link> and more", 48);
        label.SetAlignment(HorizontalAlignment::Left, VerticalAlignment::Middle);
        recorder_ = &line.AddComponent<LinkRecorder>();
        Frames();
        // Measured after the frames, once the label has its place on the screen.
        links_ = label.ScreenLinks();
    }
    static PixelPoint Centre(const PixelRect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

    GameObject* button_ = nullptr;
    int buttonClicks_ = 0;
    LinkRecorder* recorder_ = nullptr;
    std::vector<LinkRegion> links_;
};

TEST_F(ThinLinkLabelTest, TheTapAreaReachesPastTheLabelButNotOverAWidget) {
    ASSERT_EQ(links_.size(), 1u);
    PixelPoint centre = Centre(links_[0].rect);
    // This is 36 pixels, while the line itself is 28 pixels high and so ends about 14 from its
    // centre. The first tap, 34 below, is therefore outside the label.
    float half = 144 * kPixelsPerUnit / 2;
    // Below the label (where only the panel is) and above it over the button, both within reach.
    Tap({centre.x, centre.y + half - 2});
    EXPECT_EQ(recorder_->clicked, (std::vector<std::string>{"Terms"}));
    PixelRect button = PlacementOf(*button_).rect;
    ASSERT_GT(button.Bottom(), centre.y - half);  // the button lies within the link's reach
    // Two pixels inside the button's lower edge and above the link's text, so both could claim the
    // tap; the button must get it.
    Tap({button.x + 20, button.Bottom() - 2});
    EXPECT_EQ(buttonClicks_, 1);
    EXPECT_EQ(recorder_->clicked.size(), 1u);
    Tap({centre.x, centre.y + half + 3});  // out of reach: the panel has it, nothing happens
    EXPECT_EQ(recorder_->clicked.size(), 1u);
}

}  // namespace
}  // namespace engine
