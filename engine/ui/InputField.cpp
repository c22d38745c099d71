#include "engine/ui/InputField.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Scene.h"
#include "engine/ui/InputCaret.h"
#include "engine/ui/Label.h"
#include "engine/ui/PointerDispatcher.h"
#include "engine/ui/TextClipboard.h"

namespace engine {

namespace {

// Used when the host provides no TextClipboard: copying between fields still works.
std::string& ProgramClipboard() {
    static std::string text;
    return text;
}

}  // namespace

void InputField::Awake() {
    Show();
}

void InputField::SetTextComponent(Label* label) {
    textComponent_ = label;
    if (textComponent_ != nullptr) {
        textComponent_->SetRichText(RichTextTags::Literal);
        textComponent_->SetWrapping(TextWrapping::NoWrap);  // one line, scrolled to the caret
        textComponent_->SetClip(TextClip::ToBox);           // never past the field's edges
        if (textComponent_->GetComponent<InputCaret>() == nullptr) {
            textComponent_->GetGameObject().AddComponent<InputCaret>(*this, *textComponent_);
        }
    }
    Show();
}

void InputField::SetPlaceholder(Label* placeholder) {
    placeholder_ = placeholder;
    if (placeholder_ != nullptr) {
        placeholder_->SetClip(TextClip::ToBox);
    }
    Show();
}

void InputField::SetCharacterLimit(int limit) {
    // Negative limits become 0, no limit; cast directly, -1 would turn into the largest size_t.
    editor_.SetCharacterLimit(limit > 0 ? static_cast<std::size_t>(limit) : 0);
}

void InputField::SetText(std::string text) {
    if (text == editor_.Text()) {
        return;
    }
    SetTextWithoutNotify(std::move(text));
    onValueChanged.Invoke(editor_.Text());
}

void InputField::SetTextWithoutNotify(std::string text) {
    editor_.SetText(std::move(text));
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
    // The dispatcher must drop its selection too. If only focused_ were cleared, its next Select
    // of this field would return early as already selected, and a tap could not bring the focus
    // back.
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
    // The dispatcher calls OnPointerDown before it selects the field, so a set selecting_ means
    // that a tap has already placed the caret. Focus given by code puts it at the end.
    if (!selecting_) {
        editor_.MoveEnd(false);
    }
    // What was typed before the focus came belongs to nobody.
    GetScene().GetInput().TakeKeyboardEvents();
}

void InputField::OnDeselect() {
    selecting_ = false;
    if (!focused_) {
        return;
    }
    // Cleared before the calls below: KeepCaretInView goes back to the start only without focus,
    // and a listener of onEndEdit that calls EndEdit then returns at once.
    focused_ = false;
    editor_.MoveEnd(false);
    if (InputCaret* caret = Caret()) {
        caret->KeepCaretInView();  // back to the start of the text
    }
    onEndEdit.Invoke(editor_.Text());
}

InputCaret* InputField::Caret() const {
    return textComponent_ != nullptr ? textComponent_->GetComponent<InputCaret>() : nullptr;
}

void InputField::OnPointerDown(const PointerEvent& event) {
    Selectable::OnPointerDown(event);
    if (!Interactable()) {
        return;
    }
    selecting_ = true;
    if (InputCaret* caret = Caret()) {
        editor_.MoveTo(caret->OffsetAt(event.position), false);
    }
}

void InputField::OnPointerUp(const PointerEvent& event) {
    Selectable::OnPointerUp(event);
    selecting_ = false;
}

void InputField::SelectToPointer() {
    Input& input = GetScene().GetInput();
    InputCaret* caret = Caret();
    if (caret == nullptr || !input.PointerHeld()) {
        return;
    }
    Vec2 at = input.PointerPosition();
    editor_.MoveTo(caret->OffsetAt(PixelPoint{at.x, at.y}), true);
}

std::string InputField::ReadClipboard() const {
    const auto* clipboard = GetServices().Find<TextClipboard>();
    // Reading and writing fall back separately, so a host may supply just one of them.
    if (clipboard == nullptr || !clipboard->read) {
        return ProgramClipboard();
    }
    return clipboard->read();
}

void InputField::WriteClipboard(const std::string& text) const {
    const auto* clipboard = GetServices().Find<TextClipboard>();
    if (clipboard == nullptr || !clipboard->write) {
        ProgramClipboard() = text;
        return;
    }
    clipboard->write(text);
}

InputField::KeyResult InputField::ApplyKey(const KeyPress& press, bool& changed) {
    bool shift = HasModifier(press.modifiers, KeyModifiers::Shift);
    bool command = HasModifier(press.modifiers, KeyModifiers::Command);
    switch (press.key) {
        case Key::Left:
            editor_.MoveLeft(shift);
            break;
        case Key::Right:
            editor_.MoveRight(shift);
            break;
        case Key::Home:
        case Key::Up:
            editor_.MoveHome(shift);
            break;
        case Key::End:
        case Key::Down:
            editor_.MoveEnd(shift);
            break;
        case Key::Backspace:
            // The edit stands left of the || so that it runs even when changed is already true;
            // the other way round, short-circuiting would skip it after an earlier edit in the
            // same frame.
            changed = editor_.Backspace() || changed;
            break;
        case Key::Delete:
            changed = editor_.Delete() || changed;
            break;
        case Key::Enter:
            return KeyResult::EndEdit;
        case Key::A:
            if (command) {
                editor_.SelectAll();
            }
            break;
        case Key::C:
        case Key::X:
            if (command && editor_.HasSelection()) {
                WriteClipboard(editor_.SelectedText());
                if (press.key == Key::X) {
                    changed = editor_.DeleteSelection() || changed;
                }
            }
            break;
        case Key::V:
            if (command) {
                changed = editor_.Insert(ReadClipboard()) || changed;
            }
            break;
        case Key::Back:
        case Key::Tab:
        case Key::Q:  // the app's quit shortcut, not an edit
            break;
    }
    return KeyResult::Handled;
}

void InputField::Update() {
    if (!focused_) {
        return;
    }
    if (selecting_) {
        SelectToPointer();
    }
    bool changed = false;
    bool end = false;
    // Keys and text apply in the order they arrived: a, b, Left, c within one frame gives acb.
    // Enter stops the loop, and the events behind it are not applied.
    for (const KeyboardEvent& event : GetScene().GetInput().TakeKeyboardEvents()) {
        if (event.key) {
            end = ApplyKey(*event.key, changed) == KeyResult::EndEdit;
        } else {
            changed = editor_.Insert(event.text) || changed;
        }
        if (end) {
            break;
        }
    }
    if (changed) {
        // The label comes first, so that listeners and the caret's measuring below find it in step
        // with the editor.
        Show();
        onValueChanged.Invoke(editor_.Text());
    }
    // A listener may have ended the editing, so focused_ is read again. EndEdit comes after this,
    // which puts onValueChanged for the final text before onEndEdit.
    if (InputCaret* caret = Caret(); caret != nullptr && focused_) {
        caret->KeepCaretInView();
    }
    if (end) {
        EndEdit();
    }
    if (focused_) {
        // The caret blinks: the screen changes at every half period.
        const double half = InputCaret::kBlinkPeriod / 2.0;
        const double now = GetScene().GetClock().UnscaledTime();
        // Picks the next multiple of half a period strictly after now: at 3.2 s, floor(6.4) + 1 =
        // 7 gives 3.5 s, and at exactly 3.5 s it gives 4.0 s.
        GetScene().RequestFrameAt((std::floor(now / half) + 1) * half);
    }
}

void InputField::Show() {
    if (textComponent_ != nullptr) {
        textComponent_->SetText(editor_.Text());
    }
    if (placeholder_ != nullptr) {
        placeholder_->GetGameObject().SetActive(editor_.Text().empty());
    }
}

}  // namespace engine
