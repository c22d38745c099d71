#include "CodeDialogScene.h"

#include <string>

#include "app/dialogs/CodeDialogBox.h"
#include "app/model/SceneSettings.h"
#include "app/ui/ScreenParts.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"

namespace kf {
namespace {

using engine::GameObject;
using engine::HorizontalAlignment;
using engine::VerticalAlignment;

// Layout of the dialog, in canvas units.
struct Metrics {
    static constexpr float kPanelWidth = 940;
    static constexpr float kPanelHeight = 960;
    static constexpr float kPadding = 64;
    static constexpr float kHeadingFont = 32;
    static constexpr float kCodeFont = 54;
    static constexpr float kRewardFont = 44;
    static constexpr float kButtonFont = 42;
    static constexpr float kCloseSize = 110;
    static constexpr float kCloseFont = 44;
    static constexpr float kChipHeight = 150;
    static constexpr float kButtonHeight = 124;
};

// A button whose press never tints the look: the backdrop that closes the dialog.
void MakeUntinted(engine::Button& button) {
    engine::SelectableColors colors;
    colors.highlighted = colors.normal;
    colors.pressed = colors.normal;
    colors.disabled = colors.normal;
    button.SetColors(colors);
}

GameObject& BuildEmptyDialog(GameObject& canvas, const char* name, const ScreenLookSettings& look) {
    // The administrator's dialogs fill these once they are built; until then they never open.
    GameObject& root = canvas.CreateChild(name);
    parts::Stretch(root);
    parts::AddBackdrop(root, look);
    GameObject& panel = parts::AddDialogPanel(root, look, {Metrics::kPanelWidth, Metrics::kPanelHeight});
    panel.GetTransform().SetLocalScale({0, 0, 0});
    root.SetActive(false);
    return root;
}

}  // namespace

CodeDialogBox& BuildCodeDialogBox(GameObject& canvas, GameObject& host, const SceneSettings& settings,
                                  CodeDialogHost& dialogHost, SavedData& savedData) {
    const ScreenLookSettings& look = settings.screen;
    auto& dialog = host.AddComponent<CodeDialogBox>();
    dialog.settings = settings.codeDialogBox;
    dialog.redemptionUrl = settings.appManager.redemptionUrl;
    dialog.host = &dialogHost;
    dialog.savedData = &savedData;

    GameObject& root = canvas.CreateChild("CodeDialog");
    parts::Stretch(root);
    dialog.codeDialogToggle = &root;

    auto& backdropButton = parts::AddBackdrop(root, look).AddComponent<engine::Button>();
    MakeUntinted(backdropButton);
    backdropButton.onClick.AddListener([&dialog] { dialog.HideCodeDialog(); });

    GameObject& panel = parts::AddDialogPanel(root, look, {Metrics::kPanelWidth, Metrics::kPanelHeight});
    dialog.dialogPanel = &panel;
    parts::AddAccentBar(panel, look);

    GameObject& heading = panel.CreateChild("Heading");
    parts::TopBand(heading, 70, 70, Metrics::kPadding + Metrics::kCloseSize);
    parts::AddLabel(heading, "SHiFT CODE", Metrics::kHeadingFont, look.mutedText, HorizontalAlignment::Center)
        .SetFontStyle(engine::FontStyle::Bold);

    parts::ButtonParts close =
        parts::AddButton(panel, "CloseButton", "\u2715", Metrics::kCloseFont, Metrics::kCloseSize / 2,
                         parts::WithAlpha(look.text, 0.08F), look.text);
    parts::Place(*close.object, {1, 1}, {1, 1}, {Metrics::kCloseSize, Metrics::kCloseSize}, {-28, -28});
    close.button->onClick.AddListener([&dialog] { dialog.HideCodeDialog(); });

    GameObject& chip = panel.CreateChild("CodeChip");
    parts::TopBand(chip, Metrics::kChipHeight, 170, Metrics::kPadding - 16);
    parts::AddImage(chip, settings.appManager.themeDark, look.cornerRadius, parts::Taps::PassThrough);
    GameObject& code = chip.CreateChild("CurrentCode");
    parts::Stretch(code, 24, 0, 24, 0);
    auto& codeLabel = parts::AddLabel(code, "", Metrics::kCodeFont, look.accent, HorizontalAlignment::Center);
    codeLabel.SetFontStyle(engine::FontStyle::Bold);
    codeLabel.SetWrapping(engine::TextWrapping::NoWrap);
    codeLabel.SetAutoSize(engine::TextAutoSize::ShrinkToFit, 28);
    codeLabel.SetRichText(engine::RichTextTags::Literal);
    dialog.currentCode = &codeLabel;

    GameObject& rewardHeading = panel.CreateChild("RewardHeading");
    parts::TopBand(rewardHeading, 60, 360, Metrics::kPadding);
    parts::AddLabel(rewardHeading, "REWARD", Metrics::kHeadingFont, look.mutedText,
                    HorizontalAlignment::Center)
        .SetFontStyle(engine::FontStyle::Bold);

    GameObject& reward = panel.CreateChild("CurrentReward");
    parts::TopBand(reward, 170, 420, Metrics::kPadding);
    auto& rewardLabel = parts::AddLabel(reward, "", Metrics::kRewardFont, look.text,
                                        HorizontalAlignment::Center, VerticalAlignment::Top);
    rewardLabel.SetAutoSize(engine::TextAutoSize::ShrinkToFit, 26);
    rewardLabel.SetRichText(engine::RichTextTags::Literal);
    dialog.currentReward = &rewardLabel;

    parts::ButtonParts copy =
        parts::AddButton(panel, "CopyAndRedeemButton", std::string(kCopyAndRedeemCaption),
                         Metrics::kButtonFont, look.cornerRadius, look.accent, look.accentText);
    parts::TopBand(*copy.object, Metrics::kButtonHeight, 620, Metrics::kPadding);
    copy.button->onClick.AddListener([&dialog] { dialog.CopyAndRedeem(); });

    const Rgba secondary = parts::WithAlpha(look.text, 0.12F);
    parts::ButtonParts markUsed =
        parts::AddButton(panel, "MarkUsedButton", std::string(kMarkUsedCaption), Metrics::kButtonFont,
                         look.cornerRadius, secondary, look.text);
    parts::TopBand(*markUsed.object, Metrics::kButtonHeight, 770, Metrics::kPadding);
    markUsed.button->onClick.AddListener([&dialog] { dialog.SetCodeUsed(); });
    dialog.markUsedButton = markUsed.object;

    parts::ButtonParts markUnused =
        parts::AddButton(panel, "MarkUnusedButton", std::string(kMarkUnusedCaption), Metrics::kButtonFont,
                         look.cornerRadius, secondary, look.text);
    parts::TopBand(*markUnused.object, Metrics::kButtonHeight, 770, Metrics::kPadding);
    markUnused.button->onClick.AddListener([&dialog] { dialog.SetCodeUnused(); });
    markUnused.object->SetActive(false);
    dialog.markUnusedButton = markUnused.object;

    panel.GetTransform().SetLocalScale({0, 0, 0});
    root.SetActive(false);

    GameObject& admin = BuildEmptyDialog(canvas, "AdminDialog", look);
    dialog.adminDialogToggle = &admin;
    dialog.adminDialogPanel = admin.FindChild("Panel");
    GameObject& push = BuildEmptyDialog(canvas, "AdminNotificationDialog", look);
    dialog.adminNotificationDialogToggle = &push;
    dialog.adminNotificationDialogPanel = push.FindChild("Panel");
    return dialog;
}

}  // namespace kf
