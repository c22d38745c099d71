#pragma once
// The editing state of a one-line text: the text, the caret and the selection's other end (the
// anchor), as byte offsets that always lie on character boundaries. Moves go by whole characters;
// inserted text has its line breaks and tabs turned into spaces, and a character limit cuts what
// does not fit. InputField drives it from the keyboard and the pointer. No scene needed.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

class TextEditor {
public:
    const std::string& Text() const { return text_; }
    // Replaces the text, keeping the caret and anchor where they were as far as the new text
    // allows.
    void SetText(std::string text);
    void SetCharacterLimit(std::size_t limit) { characterLimit_ = limit; }  // 0 for none

    std::size_t Caret() const { return caret_; }
    std::size_t Anchor() const { return anchor_; }
    bool HasSelection() const { return caret_ != anchor_; }
    std::size_t SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    std::size_t SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    std::string SelectedText() const;

    // Moves the caret to `offset` (snapped back to a character boundary); with `extend` the
    // anchor stays, so the selection grows or shrinks.
    void MoveTo(std::size_t offset, bool extend);
    void MoveLeft(bool extend);
    void MoveRight(bool extend);
    void MoveHome(bool extend) { MoveTo(0, extend); }
    void MoveEnd(bool extend) { MoveTo(text_.size(), extend); }
    void SelectAll();

    // Each returns whether the text changed.
    bool Insert(std::string_view text);  // replaces the selection
    bool Backspace();
    bool Delete();
    bool DeleteSelection();

    // `text` made one line: line breaks and tabs become spaces, a final line break goes.
    static std::string SingleLine(std::string_view text);

private:
    std::size_t Snap(std::size_t offset) const;

    std::string text_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    std::size_t characterLimit_ = 0;
};

}  // namespace engine
