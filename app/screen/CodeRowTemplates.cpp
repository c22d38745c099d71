/*
 * Makes the recipes from which the list view creates its rows: code rows, the placeholder and two
 * administrator rows. Nothing is built when a recipe is made; its function runs on each
 * instantiation, creating a root that carries the row's component and, inside it, a card that
 * carries the button. The recipe wires the labels and button into that component, and the list
 * view then adds the host and, for code rows, the code to show. The recipes hold copies of the
 * settings, so later changes to the settings don't reach them.
 */
#include "app/screen/CodeRowTemplates.h"

#include <string>

#include "app/screen/AdminRowButton.h"
#include "app/screen/PlaceholderSetter.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "app/ui/HapticFeedback.h"
#include "app/ui/ScreenColor.h"
#include "app/ui/ScreenParts.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"

namespace kf {
namespace {

using engine::FontStyle;
using engine::GameObject;
using engine::HorizontalAlignment;
using engine::Label;
using engine::VerticalAlignment;

// Where a label sits in its card: distances from the card's top, left and right edges.
struct Slot {
    // The order of the fields matters, as slots are written without names: {30, 66, pad, pad} is
    // top 30, height 66, then the left and right margins.
    float top = 0;
    float height = 0;
    float left = 0;
    float right = 0;
};

// Also filled by position: size, color, style, horizontal, vertical. To set the alignment a caller
// has to spell out the style before it, even when that is Normal.
struct TextLook {
    float size = 30;
    engine::Color color;
    FontStyle style = FontStyle::Normal;
    HorizontalAlignment horizontal = HorizontalAlignment::Left;
    VerticalAlignment vertical = VerticalAlignment::Middle;
};

// A row's root: full width once placed, `height` tall, with a rounded card inset on both sides
// that is also the row's tap target.
GameObject& MakeCard(GameObject& parent, std::string name, float height, const CodeListThemeSettings& theme,
                     const Rgba& color, engine::Button*& button) {
    GameObject& root = parent.CreateChild(std::move(name));
    // The width of 1000 is provisional: the list view stretches the row across the content when it
    // places it. The height stays, and the list view reads it back to space the rows and size the
    // scrolled content.
    root.GetTransform().SetSizeDelta({1000, height});
    GameObject& card = root.CreateChild("Card");
    parts::Stretch(card, theme.cardInset, 0, theme.cardInset, 0);
    parts::AddImage(card, color, theme.cardCornerRadius);
    // Handed out through the reference parameter, because the component that needs the button sits
    // on the root and is added by the caller.
    button = &card.AddComponent<engine::Button>();
    card.AddComponent<HapticFeedback>();
    return card;
}

// Puts `object` at `slot` of its card.
void PlaceInCard(GameObject& object, const Slot& slot) {
    engine::RectTransform& rect = object.GetTransform();
    rect.SetAnchors({0, 1}, {1, 1});
    rect.SetPivot({0.5f, 1});
    // Offsets count upwards from the card's top edge, so depths turn negative. Top 30 with height
    // 66 gives a lower edge at -96 and an upper edge at -30; the right margin is negated for the
    // same reason.
    rect.SetOffsetMin({slot.left, -slot.top - slot.height});
    rect.SetOffsetMax({-slot.right, -slot.top});
}

// Returns the label so that a recipe can keep a pointer to it or style it further. Without `text`
// the label starts empty.
Label& AddLabel(GameObject& card, std::string name, const Slot& slot, const TextLook& look,
                std::string text = {}) {
    GameObject& object = card.CreateChild(std::move(name));
    PlaceInCard(object, slot);
    Label& label = object.AddComponent<Label>(std::move(text), look.size);
    label.SetColor(look.color);
    label.SetFontStyle(look.style);
    label.SetAlignment(look.horizontal, look.vertical);
    // Code texts come from the service: show them as they are, never as markup.
    label.SetRichText(engine::RichTextTags::Literal);
    return label;
}

// A line two units thick. It lets taps through, so the card's button still gets a tap that lands
// on it.
void AddDivider(GameObject& card, float top, float inset, const Rgba& color) {
    GameObject& line = card.CreateChild("Divider");
    PlaceInCard(line, {top, 2, inset, inset});
    parts::AddImage(line, color, 0, parts::Taps::PassThrough);
}

// Tops and heights of the labels are fixed, while the card's height comes from the theme. The
// lowest label, Expiry, ends at 330 + 46 = 376, so a smaller codeRowHeight would let it run out of
// the card.
engine::Template CodeRowTemplate(const ShiftCodePanelSetterSettings& rowSettings,
                                 const CodeListThemeSettings& theme) {
    // Captured by value: the recipe runs whenever the list needs another row, long after the
    // references passed in here may have ended.
    return engine::Template("ShiftCodePanel", [rowSettings, theme](GameObject& parent) -> GameObject& {
        engine::Button* button = nullptr;
        GameObject& card =
            MakeCard(parent, "ShiftCodePanel", theme.codeRowHeight, theme, theme.cardColor, button);
        const float pad = theme.cardPadding;
        const engine::Color primary = ToEngineColor(theme.primaryTextColor);
        const engine::Color secondary = ToEngineColor(theme.secondaryTextColor);
        const engine::Color accent = ToEngineColor(theme.accentColor);
        const float half = 460;  // a column's share of the card's width

        // The setter goes on the root, not on the card, because the list view looks for it on the
        // object the recipe returns. On the card it would be missed, and the row would get neither
        // a host nor a code.
        auto& setter = card.GetParent()->AddComponent<ShiftCodePanelSetter>();
        setter.button = button;
        setter.gradient = ColorGradient(rowSettings.gradient);
        setter.usedCodeColor = ToEngineColor(rowSettings.usedCodeColor);
        setter.showAdOnClick = rowSettings.showAdOnClick;

        setter.codeText = &AddLabel(card, "Code", {30, 66, pad, pad}, {theme.codeFontSize, primary});
        setter.codeText->SetWrapping(engine::TextWrapping::NoWrap);
        // A long code shrinks to as little as 60% of its size, for example from 50 to 30, before
        // it runs out of room.
        setter.codeText->SetAutoSize(engine::TextAutoSize::ShrinkToFit, theme.codeFontSize * 0.6f);
        setter.rewardText = &AddLabel(card, "Reward", {104, 96, pad, pad},
                                      {theme.rewardFontSize, primary, FontStyle::Normal,
                                       HorizontalAlignment::Left, VerticalAlignment::Top});
        // Every row has the same height: a text longer than its line ends in an ellipsis (the code
        // dialog shows it whole).
        setter.rewardText->SetWrapping(engine::TextWrapping::NoWrap);
        setter.rewardText->SetOverflow(engine::TextOverflow::Ellipsis);
        // Platform and status share a line. On a card 1000 wide, platform ends at 1000 - 300 =
        // 700, just where status begins; on a narrower card the two slots overlap.
        setter.platformText =
            &AddLabel(card, "Platform", {206, 46, pad, 300}, {theme.detailFontSize, secondary});
        setter.statusText =
            &AddLabel(card, "Status", {206, 46, 700, pad},
                      {theme.detailFontSize, secondary, FontStyle::Bold, HorizontalAlignment::Right});
        AddDivider(card, 266, pad, theme.dividerColor);
        setter.discoveryText =
            &AddLabel(card, "Discovery", {282, 46, pad, half}, {theme.detailFontSize, secondary});
        setter.gameText = &AddLabel(card, "Game", {282, 46, 340, half - 160},
                                    {theme.detailFontSize, accent, FontStyle::Bold});
        setter.expiryText =
            &AddLabel(card, "Expiry", {330, 46, pad, half - 80}, {theme.detailFontSize, secondary});
        // Despite the field's name, this is the caption above the countdown. It is the one label
        // of the row made with a text; the others start empty.
        setter.neverExpiresText = &AddLabel(
            card, "TimeLeftCaption", {278, 44, half, pad},
            {theme.captionFontSize, secondary, FontStyle::Bold, HorizontalAlignment::Right}, "TIME LEFT");
        setter.timeRemainingText =
            &AddLabel(card, "TimeRemaining", {318, 52, half - 120, pad},
                      {theme.countdownFontSize, primary, FontStyle::Bold, HorizontalAlignment::Right});
        // These lines are cut like the reward. The code isn't among them, as it shrinks instead of
        // losing characters to an ellipsis.
        for (Label* line : {setter.platformText, setter.statusText, setter.discoveryText, setter.gameText,
                            setter.expiryText}) {
            line->SetWrapping(engine::TextWrapping::NoWrap);
            line->SetOverflow(engine::TextOverflow::Ellipsis);
        }
        return *card.GetParent();
    });
}

engine::Template PlaceholderTemplate(const CodeListThemeSettings& theme) {
    return engine::Template("ShiftCodePlaceholder", [theme](GameObject& parent) -> GameObject& {
        engine::Button* button = nullptr;
        GameObject& card = MakeCard(parent, "ShiftCodePlaceholder", theme.placeholderRowHeight, theme,
                                    theme.cardColor, button);
        auto& setter = card.GetParent()->AddComponent<PlaceholderSetter>();
        setter.button = button;
        const float pad = theme.cardPadding;
        // The text fills the card inside the padding: a row of 300 with a padding of 40 leaves
        // 220. The padding has to stay below half the row's height, or nothing is left for the
        // text.
        setter.placeholderTMP = &AddLabel(card, "Text", {pad, theme.placeholderRowHeight - 2 * pad, pad, pad},
                                          {theme.placeholderFontSize, ToEngineColor(theme.secondaryTextColor),
                                           FontStyle::Normal, HorizontalAlignment::Center});
        return *card.GetParent();
    });
}

// `action` is a pointer to a member of CodeListHost, so a recipe can be made before any host is
// known. The row gets its host from the list view once it is instantiated.
engine::Template AdminRowTemplate(std::string name, std::string caption, AdminRowButton::Action action,
                                  const CodeListThemeSettings& theme) {
    return engine::Template(name, [name, caption, action, theme](GameObject& parent) -> GameObject& {
        engine::Button* button = nullptr;
        GameObject& card = MakeCard(parent, name, theme.adminRowHeight, theme, theme.adminCardColor, button);
        auto& row = card.GetParent()->AddComponent<AdminRowButton>();
        row.button = button;
        row.action = action;
        const float pad = theme.cardPadding;
        // The slot covers the card's full height, and the default vertical alignment centres the
        // caption in it. The label's reference is dropped, as the caption is complete here.
        AddLabel(card, "Caption", {0, theme.adminRowHeight, pad, pad},
                 {theme.adminFontSize, ToEngineColor(theme.accentColor), FontStyle::Bold,
                  HorizontalAlignment::Center},
                 caption);
        return *card.GetParent();
    });
}

}  // namespace

CodeListTemplates MakeCodeRowTemplates(const ShiftCodePanelSetterSettings& rowSettings,
                                       const CodeListThemeSettings& theme) {
    // Named initializers must follow the order in which CodeListTemplates declares its fields.
    // That order has no effect on the screen, where the list view places the notification row
    // above the new-code row.
    return CodeListTemplates{
        .shiftCodePanelPrefab = CodeRowTemplate(rowSettings, theme),
        .shiftCodePlaceholderPrefab = PlaceholderTemplate(theme),
        .newShiftCodePlaceholderPrefab =
            AdminRowTemplate("NewShiftCode", "ADD NEW CODE", &CodeListHost::ShowNewCodeDialog, theme),
        .sendNotificationsPlaceholderPrefab = AdminRowTemplate(
            "SendNotifications", "SEND PUSH NOTIFICATION", &CodeListHost::ShowAdminNotificationDialog, theme),
    };
}

}  // namespace kf
