#pragma once
// A choice of one entry from a list. A tap opens the list over everything else on the canvas,
// below the dropdown (above it when there is no room); a list longer than the room on the roomier
// side scrolls there, with the chosen entry in view. Tapping an entry chooses it and closes the
// list, tapping beside the list closes it. `onValueChanged` fires with the new index when
// the choice changes. The caption label shows the chosen entry. Main thread only.
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/gfx/Color.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace engine {

class GameObject;
class Label;

struct DropdownStyle {
    Color shade = Color::Rgb(0, 0, 0, 60);  // over the rest of the screen while open
    Color panel = Color::Hex(0xFFFFFF);
    Color item = Color::Hex(0xFFFFFF);
    Color chosenItem = Color::Hex(0xDCE8FF);
    Color text = Color::Hex(0x202020);
    float itemHeight = 110;  // canvas units
    float fontSize = 44;
    float padding = 32;
    float cornerRadius = 16;
    float margin = 40;  // kept free between a scrolling list and the canvas's edge
};

class Dropdown : public Selectable {
public:
    UiEvent<int> onValueChanged;

    const std::vector<std::string>& Options() const { return options_; }
    void SetOptions(std::vector<std::string> options);
    int Value() const { return value_; }
    // Clamped to the options; fires onValueChanged when the choice changes.
    void SetValue(int value);
    void SetValueWithoutNotify(int value);

    void SetCaption(Label* caption);
    Label* Caption() const { return caption_; }
    void SetStyle(const DropdownStyle& style) { style_ = style; }

    bool IsOpen() const { return static_cast<bool>(list_); }
    void Open();
    void Close();

    void OnPointerClick(const PointerEvent& event) override;

protected:
    void OnDisable() override;
    void OnDestroy() override;

private:
    void ShowCaption();
    void AddItem(GameObject& parent, int index);
    int Clamp(int value) const;

    std::vector<std::string> options_;
    int value_ = 0;
    Label* caption_ = nullptr;
    DropdownStyle style_;
    Ref<GameObject> list_;  // the open list's root, owned by the scene
};

}  // namespace engine
