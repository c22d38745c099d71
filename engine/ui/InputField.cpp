#include "engine/ui/InputField.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Scene.h"
#include "engine/ui/InputCaret.h"
#include "engine/ui/Label.h"
#include "engine/ui/PointerDispatcher.h"

namespace engine {

namespace {

std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

void RemoveLastCharacter(std::string& text) {
    while (!text.empty()) {
        unsigned char c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) {
            break;
        }
    }
}

}  // namespace

void InputField::Awake() {
    Show();
}

void InputField::SetTextComponent(Label* label) {
    textComponent_ = label;
    if (textComponent_ != nullptr) {
        textComponent_->SetRichText(RichTextTags::Literal);
        if (textComponent_->GetComponent<InputCaret>() == nullptr) {
            textComponent_->GetGameObject().AddComponent<InputCaret>(*this, *textComponent_);
        }
    }
    Show();
}

void InputField::SetPlaceholder(Label* placeholder) {
    placeholder_ = placeholder;
    Show();
}

void InputField::SetText(std::string text) {
    if (text == text_) {
        return;
    }
    SetTextWithoutNotify(std::move(text));
    onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(std::string text) {
    text_ = std::move(text);
    Show();
}

void InputField::Focus() {
    if (auto* dispatcher = GetScene().FindComponent<PointerDispatcher>()) {
        dispatcher->Select(this);
    } else {
        OnSelect();
    }
}

void InputField::EndEdit() {
    if (!focused_) {
        return;
    }
    auto* dispatcher = GetScene().FindComponent<PointerDispatcher>();
    if (dispatcher != nullptr && dispatcher->Selected() == this) {
        dispatcher->Select(nullptr);
    } else {
        OnDeselect();
    }
}

void InputField::OnSelect() {
    if (!Interactable()) {
        return;
    }
    focused_ = true;
    // What was typed before the focus came belongs to nobody.
    GetScene().GetInput().TakeText();
}

void InputField::OnDeselect() {
    if (!focused_) {
        return;
    }
    focused_ = false;
    onEndEdit.Invoke(text_);
}

void InputField::Update() {
    if (!focused_) {
        return;
    }
    Input& input = GetScene().GetInput();
    std::string typed = input.TakeText();
    std::string edited = text_;
    bool changed = false;
    for (char c : typed) {
        if (c == '\n' || c == '\r' || c == '\t') {
            continue;
        }
        if (characterLimit_ > 0 && CharacterCount(edited) >= static_cast<std::size_t>(characterLimit_) &&
            (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            break;
        }
        edited.push_back(c);
        changed = true;
    }
    if (input.KeyWentDown(Key::Backspace) && !edited.empty()) {
        RemoveLastCharacter(edited);
        changed = true;
    }
    if (changed) {
        SetText(std::move(edited));
    }
    if (input.KeyWentDown(Key::Enter)) {
        EndEdit();
    }
    if (focused_) {
        // The caret blinks: the screen changes at every half period.
        const double half = InputCaret::kBlinkPeriod / 2.0;
        const double now = GetScene().GetClock().UnscaledTime();
        GetScene().RequestFrameAt((std::floor(now / half) + 1) * half);
    }
}

void InputField::Show() {
    if (textComponent_ != nullptr) {
        textComponent_->SetText(text_);
    }
    if (placeholder_ != nullptr) {
        placeholder_->GetGameObject().SetActive(text_.empty());
    }
}

}  // namespace engine
