#pragma once
// A one-line text field. A tap gives it the keyboard focus and puts the caret where it landed;
// holding the pointer down and moving selects. While focused it takes the scene's keyboard input
// in order: typed text (SDL's text input, so any script and input methods work), the arrows,
// Home and End (with Shift they select), Backspace and Delete, and Ctrl+A, Ctrl+C, Ctrl+X,
// Ctrl+V with the scene's TextClipboard. Enter ends the editing, as does a tap elsewhere. The
// text stays on one line, scrolled sideways to keep the caret in view.
// `onValueChanged` fires once per frame in which the text changed (typed or set), `onEndEdit`
// when the focus leaves. The text shows in `textComponent` (tags shown as typed) and the
// placeholder's object is shown while the text is empty. Main thread only.
#include <string>

#include "engine/ui/Selectable.h"
#include "engine/ui/TextEditor.h"
#include "engine/ui/UiEvent.h"

namespace engine {

class InputCaret;
class Label;
struct KeyPress;

class InputField : public Selectable, public SelectHandler {
public:
    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;

    const std::string& Text() const { return editor_.Text(); }
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);
    // 0 for no limit; counted in characters, not bytes.
    void SetCharacterLimit(int limit);

    // Caret and selection, byte offsets into Text() on character boundaries.
    std::size_t CaretPosition() const { return editor_.Caret(); }
    std::size_t SelectionStart() const { return editor_.SelectionStart(); }
    std::size_t SelectionEnd() const { return editor_.SelectionEnd(); }
    std::string SelectedText() const { return editor_.SelectedText(); }

    void SetTextComponent(Label* label);
    void SetPlaceholder(Label* placeholder);
    Label* TextComponent() const { return textComponent_; }
    Label* Placeholder() const { return placeholder_; }

    bool IsFocused() const { return focused_; }
    // Gives this field the focus with the caret at the end, or takes it away, as a tap would.
    void Focus();
    void EndEdit();

    void OnSelect() override;
    void OnDeselect() override;
    void OnPointerDown(const PointerEvent& event) override;
    void OnPointerUp(const PointerEvent& event) override;

protected:
    void Awake() override;
    void Update() override;

private:
    enum class KeyResult { Handled, EndEdit };
    // Applies one key to the editor; `changed` is set when the text changed.
    KeyResult ApplyKey(const KeyPress& key, bool& changed);
    void SelectToPointer();
    InputCaret* Caret() const;
    std::string ReadClipboard() const;
    void WriteClipboard(const std::string& text) const;
    void Show();

    TextEditor editor_;
    Label* textComponent_ = nullptr;
    Label* placeholder_ = nullptr;
    bool focused_ = false;
    bool selecting_ = false;  // the pointer went down on the field and is still held
};

}  // namespace engine
