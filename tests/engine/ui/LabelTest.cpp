#include "engine/ui/Label.h"

#include <gtest/gtest.h>

#include "engine/ui/Image.h"
#include "engine/ui/ScreenSpace.h"
#include "engine/ui/UiFixture.h"

namespace engine {
namespace {

const char* kConsent =
    "To use the app, agree to our Terms of Service and read our Privacy Policy\n\n"
    "<color=blue><u><link=\"TermsOfService\">Terms of Service</link>\n\n"
    "<link=\"PrivacyPolicy\">Privacy Policy</link></color></u>";

// Records the link under each click on its label, as a link opener does.
class LinkRecorder : public Component, public PointerHandler {
public:
    std::vector<std::string> clicked;
    void OnPointerClick(const PointerEvent& event) override {
        if (auto id = GetComponent<Label>()->LinkAt(event.position)) {
            clicked.push_back(*id);
        }
    }
};

class LabelTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        panel_ = &Box("Panel", 90, 400, 900, 1200);
        panel_->AddComponent<Image>(colors::White, 40);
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
    EXPECT_LT(links[0].rect.Bottom(), links[1].rect.y);
    for (const auto& link : links) {
        EXPECT_EQ(label_->LinkAt(Centre(link.rect)), link.id);
        EXPECT_EQ(label_->LinkAt({link.rect.x - 2, Centre(link.rect).y}), std::nullopt);
    }
    // The plain text above the links holds none.
    EXPECT_EQ(label_->LinkAt({links[0].rect.x + 5, links[0].rect.y - 60}), std::nullopt);
}

TEST_F(LabelTest, ATapOnALinkReachesTheLabelsHandlerWithThatLink) {
    auto links = label_->ScreenLinks();
    ASSERT_EQ(links.size(), 2u);
    Tap(Centre(links[1].rect));
    Tap(Centre(links[0].rect));
    Tap({links[0].rect.x - 30, Centre(links[0].rect).y});
    EXPECT_EQ(recorder_->clicked, (std::vector<std::string>{"PrivacyPolicy", "TermsOfService"}));
}

TEST_F(LabelTest, LinksFollowAScaledPanel) {
    auto full = label_->ScreenLinks();
    panel_->GetTransform().SetPivot({0.5f, 0.5f});
    panel_->GetTransform().SetAnchoredPosition({540, 1000});
    panel_->GetTransform().SetLocalScale({0.5f, 0.5f, 1});
    Frames();
    auto half = label_->ScreenLinks();
    ASSERT_EQ(half.size(), 2u);
    EXPECT_NEAR(half[0].rect.w, full[0].rect.w / 2, 1);
    EXPECT_EQ(label_->LinkAt(Centre(half[0].rect)), "TermsOfService");
    panel_->GetTransform().SetLocalScale({0, 0, 1});
    Frames();
    EXPECT_TRUE(label_->ScreenLinks().empty());
}

TEST_F(LabelTest, KeepsItsLayoutWhenOnlyTheColourChanges) {
    ScreenPlacement placement = PlacementOf(label_->GetGameObject());
    const TextLayout* first = &label_->CurrentLayout(placement);
    std::string firstRun = first->runs.front().text;
    label_->SetColor(Color::Hex(0xFF0000));
    EXPECT_EQ(&label_->CurrentLayout(placement), first);
    EXPECT_EQ(first->runs.front().text, firstRun);
    label_->SetText("Other");
    EXPECT_EQ(label_->CurrentLayout(placement).runs.front().text, "Other");
}

TEST_F(LabelTest, BaseStyleAppliesToTheWholeText) {
    label_->SetText("ABCDE-12345");
    label_->SetFontStyle(FontStyle::Strikethrough);
    const TextLayout& layout = label_->CurrentLayout(PlacementOf(label_->GetGameObject()));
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

}  // namespace
}  // namespace engine
