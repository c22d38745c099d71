#pragma once
// A one-line text field. A tap gives it the keyboard focus; while focused it takes the text typed
// into the scene's Input, Backspace removes the last character and Enter ends the editing, as does
// a tap elsewhere. `onValueChanged` fires on every change of the text (typed or set), `onEndEdit`
// when the focus leaves. The text shows in `textComponent` (tags shown as typed) and the
// placeholder's object is shown while the text is empty. Main thread only.
#include <string>

#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace engine {

class Label;

class InputField : public Selectable, public SelectHandler {
public:
    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;

    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);
    // 0 for no limit; counted in characters, not bytes.
    void SetCharacterLimit(int limit) { characterLimit_ = limit; }

    void SetTextComponent(Label* label);
    void SetPlaceholder(Label* placeholder);
    Label* TextComponent() const { return textComponent_; }
    Label* Placeholder() const { return placeholder_; }

    bool IsFocused() const { return focused_; }
    // Gives this field the focus, or takes it away, as a tap would.
    void Focus();
    void EndEdit();

    void OnSelect() override;
    void OnDeselect() override;

protected:
    void Awake() override;
    void Update() override;

private:
    void Show();

    std::string text_;
    int characterLimit_ = 0;
    Label* textComponent_ = nullptr;
    Label* placeholder_ = nullptr;
    bool focused_ = false;
};

}  // namespace engine
