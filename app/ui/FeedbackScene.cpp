/*
 * Builds the rating panel top down and wires it to its two components. The visible objects hang
 * under one toggle object on the canvas, while StarPanel and FeedbackManager sit on `host`, so
 * switching the toggle off does not switch them off. StarPanel is added first because the star
 * buttons call it; FeedbackManager comes last, once the objects it refers to exist. A tap on a
 * star goes to StarPanel, and submit and cancel go to FeedbackManager.
 */
#include "FeedbackScene.h"

#include <string>

#include "app/model/SceneSettings.h"
#include "app/ui/FeedbackManager.h"
#include "app/ui/HapticFeedback.h"
#include "app/ui/ScreenParts.h"
#include "app/ui/StarPanel.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"

namespace kf {
namespace {

using engine::GameObject;
using engine::HorizontalAlignment;

// Layout of the panel, in canvas units (3 units are 1 dp).
struct Metrics {
    // The stars fit the padded width: five of 150 and four gaps of 12 make 798, against 940 - 2 *
    // 64 = 812.
    static constexpr float kWidth = 940;
    static constexpr float kHeight = 900;
    static constexpr float kPadding = 64;
    static constexpr float kTitleTop = 70;
    static constexpr float kTitleHeight = 110;
    static constexpr float kTitleFont = 54;
    static constexpr float kPromptHeight = 110;
    static constexpr float kPromptFont = 40;
    // Measured from the panel's top, like the title. The title ends at 180 and the prompt at 290,
    // which leaves 10 above the stars; they end at 450, well above the buttons, whose top edge is
    // at 900 - 70 - 144 = 686.
    static constexpr float kStarsTop = 300;
    static constexpr float kStarSize = 150;
    static constexpr float kStarGap = 12;
    static constexpr float kStarFont = 120;
    static constexpr float kThanksFont = 52;
    static constexpr float kButtonsBottom = 70;
    static constexpr float kButtonHeight = 144;
    static constexpr float kButtonGap = 40;
    static constexpr float kButtonFont = 40;
};

constexpr const char* kEmptyStar = "\u2606";
constexpr const char* kFilledStar = "\u2605";

// One star button: the outline, with the filled star over it as a child that StarPanel shows.
GameObject& AddStar(GameObject& row, int number, const ScreenLookSettings& look, StarPanel& panel) {
    GameObject& star = row.CreateChild("Star" + std::to_string(number));
    const float step = Metrics::kStarSize + Metrics::kStarGap;
    // Star 3 is the middle one, at offset 0; a step of 162 puts star 1 at -324 and star 5 at 324.
    // The 3 is tied to a row of five, so another StarPanel::kMaxStars would leave the row off
    // centre.
    const float offset = (static_cast<float>(number) - 3.0F) * step;
    parts::Place(star, {0.5F, 0.5F}, {0.5F, 0.5F}, {Metrics::kStarSize, Metrics::kStarSize}, {offset, 0});
    parts::AddImage(star, parts::WithAlpha(look.text, 0.0F));  // the whole square takes the tap
    auto& button = star.AddComponent<engine::Button>();
    // Holds a reference to the StarPanel, which must live as long as the button can be tapped.
    button.onClick.AddListener([&panel, number] { panel.Rate(number); });
    star.AddComponent<HapticFeedback>();

    GameObject& outline = star.CreateChild("Outline");
    parts::Stretch(outline);
    parts::AddLabel(outline, kEmptyStar, Metrics::kStarFont, look.mutedText, HorizontalAlignment::Center);
    // Created after the outline and stretched over the same square, so it covers the outline when
    // shown.
    GameObject& filled = star.CreateChild("Filled");
    parts::Stretch(filled);
    parts::AddLabel(filled, kFilledStar, Metrics::kStarFont, look.accent, HorizontalAlignment::Center);
    return filled;
}

}  // namespace

// `parts` is both this parameter and a namespace. A name before `::` is looked up without regard
// to variables, so `parts::Stretch` means the namespace and `parts.log` the parameter. The
// pointers in the parameter are stored in the components and must outlive them.
FeedbackManager& BuildRatingPanel(GameObject& canvas, GameObject& host, const SceneSettings& settings,
                                  const FeedbackParts& parts) {
    const ScreenLookSettings& look = settings.screen;
    GameObject& toggle = canvas.CreateChild("RatingToggle");
    parts::Stretch(toggle);
    parts::AddBackdrop(toggle, look);
    GameObject& panel = parts::AddDialogPanel(toggle, look, {Metrics::kWidth, Metrics::kHeight});
    parts::AddAccentBar(panel, look);

    GameObject& title = panel.CreateChild("Title");
    parts::TopBand(title, Metrics::kTitleHeight, Metrics::kTitleTop, Metrics::kPadding);
    parts::AddLabel(title, "Enjoying Keyfinch?", Metrics::kTitleFont, look.text, HorizontalAlignment::Center)
        .SetFontStyle(engine::FontStyle::Bold);
    GameObject& prompt = panel.CreateChild("Prompt");
    parts::TopBand(prompt, Metrics::kPromptHeight, Metrics::kTitleTop + Metrics::kTitleHeight,
                   Metrics::kPadding);
    parts::AddLabel(prompt, "Tap a star to rate the app.", Metrics::kPromptFont, look.mutedText,
                    HorizontalAlignment::Center);

    // This reference is used by the star buttons and by FeedbackManager, so it has to stay valid
    // when a second component is added to the same host.
    auto& starPanel = host.AddComponent<StarPanel>();
    starPanel.log = parts.log;
    GameObject& stars = panel.CreateChild("Stars");
    parts::TopBand(stars, Metrics::kStarSize, Metrics::kStarsTop, Metrics::kPadding);
    for (int number = 1; number <= StarPanel::kMaxStars; ++number) {
        // Stars are numbered from 1 and the array from 0, so star 1 goes into slot 0.
        starPanel.filledStars[static_cast<std::size_t>(number - 1)] =
            &AddStar(stars, number, look, starPanel);
    }

    GameObject& thanks = panel.CreateChild("ThankYouText");
    // The same band as the stars, since FeedbackManager shows one or the other: its Start hides
    // this text and SubmitRating swaps the two.
    parts::TopBand(thanks, Metrics::kStarSize, Metrics::kStarsTop, Metrics::kPadding);
    parts::AddLabel(thanks, "Thank you!", Metrics::kThanksFont, look.accent, HorizontalAlignment::Center)
        .SetFontStyle(engine::FontStyle::Bold);

    GameObject& buttons = panel.CreateChild("Buttons");
    parts::Place(buttons, {0.5F, 0}, {0.5F, 0}, {Metrics::kWidth, Metrics::kButtonHeight},
                 {0, Metrics::kButtonsBottom});
    // Comes to (940 - 128 - 40) / 2 = 386. Each button is pinned by its inner edge 20 units from
    // the centre, so its outer edge lies at 406, which is the panel's half width of 470 less the
    // padding of 64.
    const float halfWidth = (Metrics::kWidth - 2 * Metrics::kPadding - Metrics::kButtonGap) / 2;
    parts::ButtonParts submit = parts::AddButton(buttons, "SubmitButton", "SUBMIT", Metrics::kButtonFont,
                                                 look.cornerRadius, look.accent, look.accentText);
    parts::Place(*submit.object, {0.5F, 0.5F}, {1, 0.5F}, {halfWidth, Metrics::kButtonHeight},
                 {-Metrics::kButtonGap / 2, 0});
    parts::ButtonParts cancel =
        parts::AddButton(buttons, "CancelButton", "CANCEL", Metrics::kButtonFont, look.cornerRadius,
                         parts::WithAlpha(look.text, 0.12F), look.text);
    parts::Place(*cancel.object, {0.5F, 0.5F}, {0, 0.5F}, {halfWidth, Metrics::kButtonHeight},
                 {Metrics::kButtonGap / 2, 0});
    starPanel.submitButton = submit.button;
    starPanel.cancelButton = cancel.button;

    auto& feedback = host.AddComponent<FeedbackManager>();
    feedback.settings = settings.feedbackManager;
    // FeedbackManager::Awake asserts that its nine references are set, so a new one needs a line
    // here as well as in the assertion.
    feedback.appManager = parts.host;
    feedback.starPanel = &starPanel;
    feedback.ratingToggle = &toggle;
    feedback.ratingPanel = &panel;
    feedback.thankYouText = &thanks;
    feedback.stars = &stars;
    feedback.savedData = parts.savedData;
    feedback.log = parts.log;
    feedback.urlOpener = parts.urlOpener;
    submit.button->onClick.AddListener([&feedback] { feedback.SubmitRating(); });
    // Hidden until asked for, also in the frame before the manager starts.
    panel.GetTransform().SetLocalScale({0, 0, 0});
    toggle.SetActive(false);
    cancel.button->onClick.AddListener([&feedback] { feedback.HideRatingDialog(); });
    return feedback;
}

}  // namespace kf
