/*
 * Builds the object trees of the code dialog, the code editor and the push dialog under one canvas
 * and wires them to a single CodeDialogBox component. That component gets its settings and
 * references first, then each part as it is made, and the listeners capture it by reference, so it
 * must live as long as the buttons. Both administrator dialogs start from the same frame of root,
 * backdrop, panel, title and close button. Each dialog is left inactive with its panel scaled to
 * nothing, the state the show tweens start from. The advert manager is not set here and has to be
 * given to the component before its Awake, which asserts it.
 */
#include "CodeDialogScene.h"

#include <array>
#include <cassert>
#include <functional>
#include <string>

#include "app/dialogs/CodeDialogBox.h"
#include "app/model/SceneSettings.h"
#include "app/ui/ScreenColor.h"
#include "app/ui/ScreenParts.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"

namespace kf {
namespace {

using engine::GameObject;
using engine::HorizontalAlignment;
using engine::VerticalAlignment;

// Layout of the dialog, in canvas units.
struct Metrics {
    // With kPadding on both sides this leaves 940 - 2 * 64 = 812 units for the content of a row,
    // in the administrator's panels too, which share this width.
    static constexpr float kPanelWidth = 940;
    // Has to hold the lowest button: its top is at 630 + kButtonHeight + 24, so the content ends
    // at 654 plus twice kButtonHeight.
    static constexpr float kPanelHeight = 1010;
    static constexpr float kPadding = 64;
    // Headings already use the smallest text size allowed, which is also the floor for the labels
    // that shrink to fit.
    static constexpr float kHeadingFont = parts::kMinTextSize;
    static constexpr float kCodeFont = 54;
    static constexpr float kRewardFont = 44;
    static constexpr float kButtonFont = 42;
    static constexpr float kCloseSize = parts::kMinTapSize;
    static constexpr float kChipHeight = 150;
    static constexpr float kButtonHeight = parts::kMinTapSize;
    static constexpr float kButtonGap = 24;
};

// A button whose press never tints the look: the backdrop that closes the dialog.
void MakeUntinted(engine::Button& button) {
    engine::SelectableColors colors;
    // Each state gets the normal colour, so a press on the backdrop does not flash across
    // everything behind the panel.
    colors.highlighted = colors.normal;
    colors.pressed = colors.normal;
    colors.disabled = colors.normal;
    button.SetColors(colors);
}

// Layout of the administrator's dialogs.
struct AdminMetrics {
    // The button row of the editor starts at 1360, which leaves 200 units for the buttons and the
    // margin below them. A further field needs another kRowHeight here.
    static constexpr float kEditorHeight = 1560;
    static constexpr float kPushHeight = 710;
    static constexpr float kTitleFont = 40;
    static constexpr float kHeadingFont = parts::kMinTextSize;
    static constexpr float kFieldFont = 40;
    static constexpr float kHeadingHeight = 48;
    static constexpr float kFieldHeight = parts::kMinTapSize;
    // The heading takes 48 and a gap of 4 follows, so 150 units remain for the field and the space
    // before the next heading.
    static constexpr float kRowHeight = 202;  // heading, field and the gap below
    static constexpr float kFirstRow = 140;
    static constexpr float kButtonHeight = parts::kMinTapSize;
};

// An administrator's dialog: its root (inactive), the backdrop, the panel (scaled to nothing) with
// its accent bar, title and close button.
GameObject& BuildAdminDialog(GameObject& canvas, const char* name, const char* title, float height,
                             const ScreenLookSettings& look, std::function<void()> close,
                             engine::Label** titleLabel = nullptr) {
    GameObject& root = canvas.CreateChild(name);
    parts::Stretch(root);
    // No Button is added to this backdrop, unlike the code dialog's, so a tap beside the panel
    // does not close an editor with typed text in it.
    parts::AddBackdrop(root, look);
    GameObject& panel = parts::AddDialogPanel(root, look, {Metrics::kPanelWidth, height});
    parts::AddAccentBar(panel, look);
    GameObject& heading = panel.CreateChild("Heading");
    // Side margins as wide as the close button keep the title centred and clear of it.
    parts::TopBand(heading, 70, 50, Metrics::kCloseSize);
    auto& headingLabel = parts::AddLabel(heading, title, AdminMetrics::kTitleFont, look.mutedText,
                                         HorizontalAlignment::Center);
    headingLabel.SetFontStyle(engine::FontStyle::Bold);
    // Only a caller whose title changes asks for the label: the editor switches between adding and
    // editing, while the push dialog keeps one title.
    if (titleLabel != nullptr) {
        *titleLabel = &headingLabel;
    }
    parts::AddCloseButton(panel, look).button->onClick.AddListener(std::move(close));
    // The scale has to start at zero for the first show tween to have something to grow from, and
    // the inactive root keeps the backdrop off the screen until then.
    panel.GetTransform().SetLocalScale({0, 0, 0});
    root.SetActive(false);
    return root;
}

// A labelled one-line field in row `row` of the editor; its background takes the validity colour.
engine::InputField& AddField(GameObject& panel, const char* name, const char* heading,
                             const char* placeholder, int row, const CodeDialogBoxSettings& colors,
                             const ScreenLookSettings& look) {
    // Tops are measured down from the panel's upper edge: row 0 starts at 140, row 1 at 342 and
    // row 5 at 1150.
    const float top = AdminMetrics::kFirstRow + static_cast<float>(row) * AdminMetrics::kRowHeight;
    GameObject& caption = panel.CreateChild(std::string(name) + "Heading");
    parts::TopBand(caption, AdminMetrics::kHeadingHeight, top, Metrics::kPadding);
    parts::AddLabel(caption, heading, AdminMetrics::kHeadingFont, look.mutedText)
        .SetFontStyle(engine::FontStyle::Bold);

    GameObject& object = panel.CreateChild(name);
    // The input sits 4 units under its heading, so row 0 has its heading at 140 and its field at
    // 140 + 48 + 4 = 192.
    parts::TopBand(object, AdminMetrics::kFieldHeight, top + AdminMetrics::kHeadingHeight + 4,
                   Metrics::kPadding);
    // The image must be on the same object as the input field, because ValidateField looks for it
    // there. The starting colour is replaced by the validation that runs each time the editor
    // opens.
    parts::AddImage(object, colors.fieldInvalidColor, look.cornerRadius);
    auto& field = object.AddComponent<engine::InputField>();
    const Rgba ink{0.10F, 0.10F, 0.12F, 1.0F};
    GameObject& text = object.CreateChild("Text");
    parts::Stretch(text, 24, 0, 24, 0);
    auto& textLabel = parts::AddLabel(text, "", AdminMetrics::kFieldFont, ink);
    textLabel.SetWrapping(engine::TextWrapping::NoWrap);
    // Typed text is shown character by character; read as rich text, something like "<b>" would
    // disappear from view while still being saved.
    textLabel.SetRichText(engine::RichTextTags::Literal);
    field.SetTextComponent(&textLabel);
    GameObject& hint = object.CreateChild("Placeholder");
    parts::Stretch(hint, 24, 0, 24, 0);
    // The same ink at three quarters of its opacity, so a hint can be told from typed text.
    auto& hintLabel =
        parts::AddLabel(hint, placeholder, AdminMetrics::kFieldFont, parts::WithAlpha(ink, 0.75F));
    hintLabel.SetWrapping(engine::TextWrapping::NoWrap);
    hintLabel.SetRichText(engine::RichTextTags::Literal);
    field.SetPlaceholder(&hintLabel);
    return field;
}

// The code editor: six fields, SAVE and DELETE.
void BuildCodeEditor(GameObject& canvas, CodeDialogBox& dialog, const SceneSettings& settings) {
    const ScreenLookSettings& look = settings.screen;
    const CodeDialogBoxSettings& colors = settings.codeDialogBox;
    // The title is passed as a C string, which works with data() because the constant is made from
    // a string literal and so ends in a null character.
    GameObject& root = BuildAdminDialog(
        canvas, "AdminDialog", kEditCodeTitle.data(), AdminMetrics::kEditorHeight, look,
        [&dialog] { dialog.HideAdminDialog(); }, &dialog.adminDialogTitle);
    // The panel is found by its name and dereferenced without a check, so the name given by
    // AddDialogPanel and the one used here have to stay the same.
    GameObject& panel = *root.FindChild("Panel");
    dialog.adminDialogToggle = &root;
    dialog.adminDialogPanel = &panel;

    // The editor's rows, one per field of common::kCodeFields, in its order.
    struct EditorRow {
        // Ties the row to its field; the value also serves as the index into the dialog's arrays,
        // whereas the position in the table only decides where the row is drawn.
        common::CodeFieldId field;
        const char* name;
        const char* heading;
        const char* placeholder;
    };
    constexpr std::array<EditorRow, common::kCodeFieldCount> rows{{
        {common::CodeFieldId::Code, "CodeField", "CODE", "XXXXX-XXXXX-XXXXX-XXXXX-XXXXX"},
        {common::CodeFieldId::Reward, "RewardField", "REWARD", "Reward"},
        {common::CodeFieldId::Platform, "PlatformField", "PLATFORM", "Platform"},
        {common::CodeFieldId::Game, "GameField", "GAME", "Borderlands 3"},
        {common::CodeFieldId::Discovery, "DiscoveryField", "DISCOVERED (UTC)", "dd/MM/yyyy HH:mm:ss or now"},
        {common::CodeFieldId::Expiry, "ExpiryField", "EXPIRES (UTC)", "dd/MM/yyyy HH:mm:ss, now or never"},
    }};
    int row = 0;
    for (const EditorRow& entry : rows) {
        // Must come before the call below, which advances the row counter as it passes it on. In a
        // debug build, a table out of step with kCodeFields stops here.
        assert(entry.field == common::kCodeFields[static_cast<std::size_t>(row)].id &&
               "rows in the order of the fields");
        engine::InputField& field =
            AddField(panel, entry.name, entry.heading, entry.placeholder, row++, colors, look);
        dialog.fields[static_cast<std::size_t>(entry.field)] = &field;
        // The id is captured by value, since the table is gone when this function returns. The new
        // text is ignored because FieldChanged reads it from the input itself.
        field.onValueChanged.AddListener(
            [&dialog, id = entry.field](const std::string&) { dialog.FieldChanged(id); });
    }

    // Below the last row: 140 + 6 * 202 + 8 = 1360. It follows the number of fields, but the
    // panel's height does not.
    const float buttonsTop =
        AdminMetrics::kFirstRow + static_cast<float>(common::kCodeFieldCount) * AdminMetrics::kRowHeight + 8;
    // Two equal buttons with 32 units between them: (940 - 128 - 32) / 2 = 390, and 64 + 390 + 32
    // + 390 + 64 gives the panel's 940 again.
    const float half = (Metrics::kPanelWidth - 2 * Metrics::kPadding - 32) / 2;
    parts::ButtonParts save =
        parts::AddButton(panel, "SaveButton", std::string(kSaveCaption), Metrics::kButtonFont,
                         look.cornerRadius, look.accent, look.accentText);
    // Hung from the panel's upper left corner, with y growing upwards, so the distance down is
    // negative.
    parts::Place(*save.object, {0, 1}, {0, 1}, {half, AdminMetrics::kButtonHeight},
                 {Metrics::kPadding, -buttonsTop});
    save.button->onClick.AddListener([&dialog] { dialog.SaveCode(); });
    dialog.adminSaveButton = save.button;
    parts::ButtonParts remove =
        parts::AddButton(panel, "DeleteButton", std::string(kDeleteCaption), Metrics::kButtonFont,
                         look.cornerRadius, parts::WithAlpha(look.text, 0.12F), look.text);
    // Mirrored to the upper right corner, so the inset from the edge is negative as well.
    parts::Place(*remove.object, {1, 1}, {1, 1}, {half, AdminMetrics::kButtonHeight},
                 {-Metrics::kPadding, -buttonsTop});
    remove.button->onClick.AddListener([&dialog] { dialog.DeleteCode(); });
    dialog.adminDeleteButton = remove.button;
}

// The push dialog: the topic dropdown and SEND.
void BuildPushDialog(GameObject& canvas, CodeDialogBox& dialog, const SceneSettings& settings) {
    const ScreenLookSettings& look = settings.screen;
    GameObject& root = BuildAdminDialog(canvas, "AdminNotificationDialog", "SEND PUSH NOTIFICATION",
                                        AdminMetrics::kPushHeight, look,
                                        [&dialog] { dialog.HideAdminNotificationDialog(); });
    GameObject& panel = *root.FindChild("Panel");
    dialog.adminNotificationDialogToggle = &root;
    dialog.adminNotificationDialogPanel = &panel;

    GameObject& heading = panel.CreateChild("TopicHeading");
    // The heading ends at 180 + 48 = 228, which leaves 12 units above the dropdown at 240.
    parts::TopBand(heading, AdminMetrics::kHeadingHeight, 180, Metrics::kPadding);
    parts::AddLabel(heading, "TOPIC", AdminMetrics::kHeadingFont, look.mutedText)
        .SetFontStyle(engine::FontStyle::Bold);
    GameObject& choice = panel.CreateChild("TopicDropdown");
    parts::TopBand(choice, AdminMetrics::kFieldHeight, 240, Metrics::kPadding);
    // Starts in the invalid colour because no topic is chosen yet; DropdownChanged looks for this
    // image on the dropdown's own object.
    parts::AddImage(choice, settings.codeDialogBox.fieldInvalidColor, look.cornerRadius);
    auto& dropdown = choice.AddComponent<engine::Dropdown>();
    GameObject& caption = choice.CreateChild("Caption");
    parts::Stretch(caption, 24, 0, 24, 0);
    dropdown.SetCaption(
        &parts::AddLabel(caption, "", AdminMetrics::kFieldFont, Rgba{0.10F, 0.10F, 0.12F, 1.0F}));
    engine::DropdownStyle style;
    // Entries are as high as the smallest tap target, so neighbouring topics can be told apart by
    // a finger.
    style.itemHeight = parts::kMinTapSize;
    style.fontSize = AdminMetrics::kFieldFont;
    dropdown.SetStyle(style);
    // Matched by position only: the first caption must be the one for no choice, and the rest must
    // follow the order of the push dialog's topics, or a caption would send to a different topic.
    dropdown.SetOptions(settings.codeDialogBox.topicCaptions);
    dropdown.onValueChanged.AddListener([&dialog](int value) { dialog.DropdownChanged(value); });
    dialog.dropdown = &dropdown;

    parts::ButtonParts send =
        parts::AddButton(panel, "SendButton", std::string(kSendCaption), Metrics::kButtonFont,
                         look.cornerRadius, look.accent, look.accentText);
    parts::TopBand(*send.object, AdminMetrics::kButtonHeight, 500, Metrics::kPadding);
    send.button->onClick.AddListener([&dialog] { dialog.ConfirmNotification(); });
    dialog.adminSendButton = send.button;
}

}  // namespace

// The component goes on `host` and not on a dialog root, because the roots are switched off while
// closed. It keeps pointers to `dialogHost` and `savedData`, so both must outlive it, whereas its
// settings and the redeem address are copied.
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

    // Makes the whole area around the panel a close button. During a pop-in or pop-out the tap is
    // dropped by HideCodeDialog itself.
    auto& backdropButton = parts::AddBackdrop(root, look).AddComponent<engine::Button>();
    MakeUntinted(backdropButton);
    backdropButton.onClick.AddListener([&dialog] { dialog.HideCodeDialog(); });

    GameObject& panel = parts::AddDialogPanel(root, look, {Metrics::kPanelWidth, Metrics::kPanelHeight});
    dialog.dialogPanel = &panel;
    parts::AddAccentBar(panel, look);

    GameObject& heading = panel.CreateChild("Heading");
    parts::TopBand(heading, 70, 70, Metrics::kCloseSize);
    parts::AddLabel(heading, "SHiFT CODE", Metrics::kHeadingFont, look.mutedText, HorizontalAlignment::Center)
        .SetFontStyle(engine::FontStyle::Bold);

    parts::AddCloseButton(panel, look).button->onClick.AddListener([&dialog] { dialog.HideCodeDialog(); });

    GameObject& chip = panel.CreateChild("CodeChip");
    // Sixteen units less padding on each side make the chip 844 wide against 812 for the other
    // rows; with the insets of 24 the code has 796 units of width.
    parts::TopBand(chip, Metrics::kChipHeight, 170, Metrics::kPadding - 16);
    parts::AddImage(chip, settings.appManager.themeDark, look.cornerRadius, parts::Taps::PassThrough);
    GameObject& code = chip.CreateChild("CurrentCode");
    parts::Stretch(code, 24, 0, 24, 0);
    auto& codeLabel = parts::AddLabel(code, "", Metrics::kCodeFont, look.accent, HorizontalAlignment::Center);
    codeLabel.SetFontStyle(engine::FontStyle::Bold);
    codeLabel.SetWrapping(engine::TextWrapping::NoWrap);
    // A code stays on one line, so a long one is made smaller, from 54 down to the smallest text
    // size, instead of being wrapped.
    codeLabel.SetAutoSize(engine::TextAutoSize::ShrinkToFit, parts::kMinTextSize);
    // The text comes from the code's record and is shown as it is, without reading tags in it; the
    // reward and the game below are handled alike.
    codeLabel.SetRichText(engine::RichTextTags::Literal);
    dialog.currentCode = &codeLabel;

    GameObject& rewardHeading = panel.CreateChild("RewardHeading");
    parts::TopBand(rewardHeading, 60, 360, Metrics::kPadding);
    parts::AddLabel(rewardHeading, "REWARD", Metrics::kHeadingFont, look.mutedText,
                    HorizontalAlignment::Center)
        .SetFontStyle(engine::FontStyle::Bold);

    GameObject& reward = panel.CreateChild("CurrentReward");
    parts::TopBand(reward, 130, 420, Metrics::kPadding);
    // Aligned to the top so that a short reward stays close to its heading instead of floating in
    // the middle of the 130 units kept for longer ones.
    auto& rewardLabel = parts::AddLabel(reward, "", Metrics::kRewardFont, look.text,
                                        HorizontalAlignment::Center, VerticalAlignment::Top);
    rewardLabel.SetAutoSize(engine::TextAutoSize::ShrinkToFit, parts::kMinTextSize);
    rewardLabel.SetRichText(engine::RichTextTags::Literal);
    dialog.currentReward = &rewardLabel;

    // The list mixes games: the dialog says which one the code is for.
    GameObject& game = panel.CreateChild("CurrentGame");
    // Fits between its neighbours: the reward ends at 420 + 130 = 550, and this line runs from 556
    // to 616, ahead of the first button at 630.
    parts::TopBand(game, 60, 556, Metrics::kPadding);
    auto& gameLabel =
        parts::AddLabel(game, "", Metrics::kHeadingFont, look.mutedText, HorizontalAlignment::Center);
    gameLabel.SetWrapping(engine::TextWrapping::NoWrap);
    // A name too long for the single line is cut with an ellipsis, since this label already has
    // the smallest text size and cannot shrink.
    gameLabel.SetOverflow(engine::TextOverflow::Ellipsis);
    gameLabel.SetRichText(engine::RichTextTags::Literal);
    dialog.currentGame = &gameLabel;

    parts::ButtonParts copy =
        parts::AddButton(panel, "CopyAndRedeemButton", std::string(kCopyAndRedeemCaption),
                         Metrics::kButtonFont, look.cornerRadius, look.accent, look.accentText);
    constexpr float kCopyTop = 630;
    // Shared by both mark buttons, which is possible only because ShowMarkButtons never leaves the
    // two active together.
    constexpr float kMarkTop = kCopyTop + Metrics::kButtonHeight + Metrics::kButtonGap;
    parts::TopBand(*copy.object, Metrics::kButtonHeight, kCopyTop, Metrics::kPadding);
    copy.button->onClick.AddListener([&dialog] { dialog.CopyAndRedeem(); });

    const Rgba secondary = parts::WithAlpha(look.text, 0.12F);
    parts::ButtonParts markUsed =
        parts::AddButton(panel, "MarkUsedButton", std::string(kMarkUsedCaption), Metrics::kButtonFont,
                         look.cornerRadius, secondary, look.text);
    parts::TopBand(*markUsed.object, Metrics::kButtonHeight, kMarkTop, Metrics::kPadding);
    markUsed.button->onClick.AddListener([&dialog] { dialog.SetCodeUsed(); });
    // The object is handed over rather than its Button, since the dialog only switches it on and
    // off.
    dialog.markUsedButton = markUsed.object;

    parts::ButtonParts markUnused =
        parts::AddButton(panel, "MarkUnusedButton", std::string(kMarkUnusedCaption), Metrics::kButtonFont,
                         look.cornerRadius, secondary, look.text);
    parts::TopBand(*markUnused.object, Metrics::kButtonHeight, kMarkTop, Metrics::kPadding);
    markUnused.button->onClick.AddListener([&dialog] { dialog.SetCodeUnused(); });
    // Starts off so that the overlapping pair is never visible at once; the first open then picks
    // the one that fits the code.
    markUnused.object->SetActive(false);
    dialog.markUnusedButton = markUnused.object;

    panel.GetTransform().SetLocalScale({0, 0, 0});
    root.SetActive(false);

    // Built whether or not administrator mode is on; both stay inactive until the component opens
    // them.
    BuildCodeEditor(canvas, dialog, settings);
    BuildPushDialog(canvas, dialog, settings);
    return dialog;
}

}  // namespace kf
