/*
 * Edits a UTF-8 string through two byte offsets, the caret and the anchor, which are equal when
 * nothing is selected. Moves go through MoveTo and Snap to stay on character boundaries, and the
 * edits remove a selection first through DeleteSelection, then leave both offsets together.
 */
#include "engine/ui/TextEditor.h"

#include <algorithm>

#include "engine/core/Utf8.h"

namespace engine {

void TextEditor::SetText(std::string text) {
    text_ = std::move(text);
    // Snapped against the new text, so an offset past its end moves to the end.
    caret_ = Snap(caret_);
    anchor_ = Snap(anchor_);
}

std::string TextEditor::SelectedText() const {
    return text_.substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

std::size_t TextEditor::Snap(std::size_t offset) const {
    // Walked from the start, so that even broken UTF-8 gives boundaries that moves can reach.
    std::size_t boundary = 0;
    // In a text of a one-byte and a two-byte character, offset 2 falls inside the second and gives
    // 1.
    for (std::size_t next = 0; next <= offset && next < text_.size(); next = utf8::Next(text_, next)) {
        boundary = next;
    }
    return offset >= text_.size() ? text_.size() : boundary;
}

void TextEditor::MoveTo(std::size_t offset, bool extend) {
    caret_ = Snap(offset);
    if (!extend) {
        anchor_ = caret_;
    }
}

void TextEditor::MoveLeft(bool extend) {
    if (HasSelection() && !extend) {
        // A plain move with a selection only collapses it to that edge, without a further step.
        MoveTo(SelectionStart(), false);
    } else {
        MoveTo(utf8::Previous(text_, caret_), extend);
    }
}

void TextEditor::MoveRight(bool extend) {
    if (HasSelection() && !extend) {
        MoveTo(SelectionEnd(), false);
    } else {
        MoveTo(utf8::Next(text_, caret_), extend);
    }
}

void TextEditor::SelectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

bool TextEditor::DeleteSelection() {
    if (!HasSelection()) {
        return false;
    }
    std::size_t start = SelectionStart();
    text_.erase(start, SelectionEnd() - start);
    caret_ = anchor_ = start;
    return true;
}

bool TextEditor::Insert(std::string_view text) {
    // Copied before the deletion, so `text` may even be a view of the text being edited.
    std::string line = SingleLine(text);
    bool changed = DeleteSelection();
    if (characterLimit_ > 0) {
        // Counted after the deletion, so replaced characters free their room: with a limit of 5
        // and three of five characters selected, three new ones fit.
        std::size_t used = utf8::CodePointCount(text_);
        std::size_t room = used >= characterLimit_ ? 0 : characterLimit_ - used;
        line.resize(utf8::Prefix(line, room).size());
    }
    if (line.empty()) {
        // Removing the selection is a change even when nothing could be inserted.
        return changed;
    }
    text_.insert(caret_, line);
    caret_ = anchor_ = caret_ + line.size();
    return true;
}

bool TextEditor::Backspace() {
    if (DeleteSelection()) {
        return true;
    }
    if (caret_ == 0) {
        return false;
    }
    std::size_t start = Snap(utf8::Previous(text_, caret_));
    text_.erase(start, caret_ - start);
    caret_ = anchor_ = start;
    return true;
}

bool TextEditor::Delete() {
    if (DeleteSelection()) {
        return true;
    }
    if (caret_ >= text_.size()) {
        return false;
    }
    text_.erase(caret_, utf8::Next(text_, caret_) - caret_);
    return true;
}

std::string TextEditor::SingleLine(std::string_view text) {
    // Removes all the line breaks at the end, so a copied line does not gain trailing spaces.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;  // the pair is one break
        }
        line.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
    }
    return line;
}

}  // namespace engine
