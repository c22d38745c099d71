/*
 * Walks the visible scene once and writes a line for each object that has an enabled widget or a
 * label with text to show. Dumper carries two things from node to node: the indentation that
 * descendants inherit, and the labels already printed as part of a widget's line. Both rely on the
 * walk reaching a parent before its children. Texts go through QuoteText, so a label with several
 * lines still takes one line of output.
 */
#include "engine/ui/ScreenDump.h"

#include <unordered_set>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiQueries.h"
#include "engine/ui/UiTree.h"

namespace engine {

namespace {

// Treats a missing and a switched-off component alike, so Describe goes on to the next kind: an
// object whose Button is disabled can still be printed as a Label.
template <typename T>
T* Enabled(const GameObject& object) {
    T* component = object.GetComponent<T>();
    return component != nullptr && component->Enabled() ? component : nullptr;
}

bool Shows(Label& label) {
    return label.IsActiveAndEnabled() && label.DrawColor().a > 0 && !label.Text().empty() &&
           !label.IsDecorative();
}

// The first label at or below `object` that shows text, not counting widgets inside it: the
// caption of a widget.
Label* CaptionOf(const GameObject& object) {
    // The second test skips a label whose text is nothing but tags: its Text() is not empty, yet a
    // reader sees nothing, so it cannot serve as the caption.
    return FindOwnLabel(object, [](Label& label) { return Shows(label) && !label.VisibleText().empty(); });
}

// Holds the state of a single dump. The set of consumed labels keeps plain pointers, so an
// instance must not be used again after the scene has changed.
class Dumper {
public:
    explicit Dumper(std::ostream& out) : out_(out) {}

    WalkStep Visit(const UiNode& node) {
        // An object that prints nothing passes its parent's level on. With a ScrollView at depth 1
        // printed at level 0, levels_[1] is 1; a plain container at depth 2 stores 1 as well, and
        // a label at depth 3 is printed at level 1, two spaces in.
        int indent = node.depth == 0 ? 0 : levels_[static_cast<std::size_t>(node.depth - 1)];
        levels_.resize(static_cast<std::size_t>(node.depth) + 1);
        // An object clipped to nothing prints no line and consumes no label, but the walk still
        // goes down to its children.
        std::string line = node.VisibleRect().Empty() ? std::string() : Describe(node.object);
        if (!line.empty()) {
            out_ << std::string(static_cast<std::size_t>(indent) * 2, ' ') << line << '\n';
            ++indent;
        }
        levels_[static_cast<std::size_t>(node.depth)] = indent;
        return WalkStep::Descend;
    }

private:
    std::string Describe(const GameObject& object) {
        // The order of these checks decides what an object with several of these components is
        // called: the first enabled kind wins, and a label on the widget's own object gets no line
        // of its own.
        if (auto* button = Enabled<Button>(object)) {
            return "Button " + Caption(object) + Disabled(*button);
        }
        if (auto* toggle = Enabled<Toggle>(object)) {
            return "Toggle " + Caption(object) + (toggle->IsOn() ? " on" : " off") + Disabled(*toggle);
        }
        if (auto* field = Enabled<InputField>(object)) {
            std::string line = "InputField " + QuoteText(field->Text());
            // Both labels are consumed whether or not they show, so neither appears again as a
            // Label line below the field.
            Consume(field->TextComponent());
            Consume(field->Placeholder());
            if (field->Text().empty() && field->Placeholder() != nullptr && Shows(*field->Placeholder())) {
                line += " placeholder " + QuoteText(field->Placeholder()->VisibleText());
            }
            return line + (field->IsFocused() ? " (focused)" : "") + Disabled(*field);
        }
        if (auto* dropdown = Enabled<Dropdown>(object)) {
            Consume(dropdown->Caption());
            std::string caption =
                dropdown->Caption() != nullptr ? dropdown->Caption()->VisibleText() : std::string();
            return "Dropdown " + QuoteText(caption) + (dropdown->IsOpen() ? " (open)" : "") +
                   Disabled(*dropdown);
        }
        if (Enabled<ScrollView>(object) != nullptr) {
            return "ScrollView";
        }
        if (auto* label = Enabled<Label>(object);
            label != nullptr && !consumed_.contains(label) && Shows(*label)) {
            std::string line = "Label " + QuoteText(label->VisibleText());
            std::vector<std::string> ids;
            // A link can have several regions, and neighbours with the same id are merged. Only
            // neighbours are compared: regions a, a, b, a print as "a b a".
            for (const auto& region : label->ScreenLinks()) {
                if (ids.empty() || ids.back() != region.id) {
                    ids.push_back(region.id);
                }
            }
            if (!ids.empty()) {
                line += " links:";
                for (const auto& id : ids) {
                    line += " " + id;
                }
            }
            return line;
        }
        return {};
    }

    std::string Caption(const GameObject& object) {
        Label* caption = CaptionOf(object);
        Consume(caption);
        return QuoteText(caption != nullptr ? caption->VisibleText() : std::string());
    }

    static std::string Disabled(const Selectable& selectable) {
        return selectable.Interactable() ? "" : " (disabled)";
    }

    void Consume(Label* label) {
        if (label != nullptr) {
            consumed_.insert(label);
        }
    }

    std::ostream& out_;
    std::vector<int> levels_;  // indentation for the children of the node at each depth
    std::unordered_set<const Label*> consumed_;
};

}  // namespace

std::string QuoteText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            // Other bytes are copied as they are, so UTF-8 text stays readable in the output.
            default:
                out += c;
        }
    }
    return out + "\"";
}

void DumpScreen(Scene& scene, std::ostream& out) {
    Dumper dumper(out);
    WalkVisible(scene, [&](const UiNode& node) { return dumper.Visit(node); });
}

}  // namespace engine
