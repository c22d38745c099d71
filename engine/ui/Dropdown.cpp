#include "engine/ui/Dropdown.h"

#include <algorithm>

#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollView.h"

namespace engine {

namespace {

void Stretch(RectTransform& rect) {
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetPivot({0.5f, 0.5f});
    rect.SetOffsetMin({0, 0});
    rect.SetOffsetMax({0, 0});
}

}  // namespace

void Dropdown::SetOptions(std::vector<std::string> options) {
    options_ = std::move(options);
    // The index is kept, not the entry's text, and a change made by clamping does not fire
    // onValueChanged.
    value_ = Clamp(value_);
    ShowCaption();
}

int Dropdown::Clamp(int value) const {
    // Without options the upper bound would be -1, below the lower one, which std::clamp does not
    // allow. The 0 returned here is no valid index, so ShowCaption tests for empty options itself.
    if (options_.empty()) {
        return 0;
    }
    return std::clamp(value, 0, static_cast<int>(options_.size()) - 1);
}

void Dropdown::SetValue(int value) {
    value = Clamp(value);
    if (value == value_) {
        return;
    }
    SetValueWithoutNotify(value);
    onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int value) {
    value_ = Clamp(value);
    ShowCaption();
}

void Dropdown::SetCaption(Label* caption) {
    caption_ = caption;
    ShowCaption();
}

void Dropdown::ShowCaption() {
    if (caption_ != nullptr) {
        caption_->SetText(options_.empty() ? std::string() : options_[static_cast<std::size_t>(value_)]);
    }
}

void Dropdown::OnPointerClick(const PointerEvent& /*event*/) {
    if (AcceptsPointer()) {
        Open();
    }
}

void Dropdown::Open() {
    if (list_ || options_.empty()) {
        return;
    }
    Scene& scene = GetScene();
    Canvas* canvas = scene.FindComponent<Canvas>();
    GameObject& parent = canvas != nullptr ? canvas->GetGameObject() : scene.Root();
    Rect own = GetTransform().WorldRect();
    Rect area = parent.GetTransform().WorldRect();

    // A full-screen catcher: a tap beside the list closes it and reaches nothing behind.
    GameObject& list = scene.CreateObject("Dropdown List", parent);
    Stretch(list.GetTransform());
    list.AddComponent<Image>(style_.shade);
    list.AddComponent<Button>().onClick.AddListener([this] { Close(); });

    float height = style_.itemHeight * static_cast<float>(options_.size());
    float roomBelow = own.y - area.y;
    float roomAbove = area.y + area.height - (own.y + own.height);
    bool below = height <= roomBelow || (height > roomAbove && roomBelow >= roomAbove);
    // A list longer than the room on its side scrolls within that room.
    float room = below ? roomBelow : roomAbove;
    float shown = height <= room ? height : std::max(style_.itemHeight, room - style_.margin);
    // The panel's top edge, in the list's units from its bottom edge.
    float top = below ? roomBelow : own.y + own.height - area.y + shown;
    GameObject& panel = scene.CreateObject("Panel", list);
    RectTransform& panelRect = panel.GetTransform();
    panelRect.SetAnchors({0, 0}, {0, 0});
    panelRect.SetPivot({0, 1});
    panelRect.SetSizeDelta({own.width, shown});
    panelRect.SetAnchoredPosition({own.x - area.x, top});
    panel.AddComponent<Image>(style_.panel, style_.cornerRadius);

    GameObject* itemParent = &panel;
    ScrollView* scroll = nullptr;
    if (shown < height) {
        panel.AddComponent<RectMask>();
        scroll = &panel.AddComponent<ScrollView>();
        scroll->SetSettings(ScrollSettings{.movement = ScrollMovement::Clamped});
        GameObject& content = scene.CreateObject("Content", panel);
        RectTransform& contentRect = content.GetTransform();
        contentRect.SetAnchors({0, 1}, {1, 1});
        contentRect.SetPivot({0.5f, 1});
        contentRect.SetSizeDelta({0, height});
        contentRect.SetAnchoredPosition({0, 0});
        scroll->SetContent(&contentRect);
        itemParent = &content;
    }
    for (std::size_t i = 0; i < options_.size(); ++i) {
        AddItem(*itemParent, static_cast<int>(i));
    }
    if (scroll != nullptr) {
        // The chosen entry in view, as near the top as the list allows.
        float offset = std::min(style_.itemHeight * static_cast<float>(value_), height - shown);
        scroll->SetNormalizedPosition(1 - offset / (height - shown));
    }
    list_ = list;
}

// One entry of the open list, `index` places from the top: the chosen one stands out, a tap
// closes the list and chooses it.
void Dropdown::AddItem(GameObject& parent, int index) {
    Scene& scene = GetScene();
    GameObject& item = scene.CreateObject("Item " + std::to_string(index), parent);
    RectTransform& itemRect = item.GetTransform();
    itemRect.SetAnchors({0, 1}, {1, 1});
    itemRect.SetPivot({0.5f, 1});
    itemRect.SetSizeDelta({0, style_.itemHeight});
    itemRect.SetAnchoredPosition({0, -style_.itemHeight * static_cast<float>(index)});
    item.AddComponent<Image>(index == value_ ? style_.chosenItem : style_.item, style_.cornerRadius);
    item.AddComponent<Button>().onClick.AddListener([this, index] {
        Close();
        SetValue(index);
    });
    GameObject& text = scene.CreateObject("Text", item);
    RectTransform& textRect = text.GetTransform();
    Stretch(textRect);
    textRect.SetOffsetMin({style_.padding, 0});
    textRect.SetOffsetMax({-style_.padding, 0});
    Label& label = text.AddComponent<Label>(options_[static_cast<std::size_t>(index)], style_.fontSize);
    label.SetColor(style_.text);
    label.SetAlignment(HorizontalAlignment::Left, VerticalAlignment::Middle);
    label.SetWrapping(TextWrapping::NoWrap);
    label.SetRichText(RichTextTags::Literal);
}

void Dropdown::Close() {
    if (GameObject* list = list_.Get()) {
        GetScene().Destroy(*list);
    }
    list_.Reset();
}

// The list hangs under the canvas or scene root, not under this object, so it has to be closed
// explicitly.
void Dropdown::OnDisable() {
    Selectable::OnDisable();
    Close();
}

void Dropdown::OnDestroy() {
    Close();
}

}  // namespace engine
