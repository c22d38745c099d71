#pragma once
// This frame's user input as the back ends report it and widgets read it: one pointer (mouse or
// touch) in screen pixels (origin top-left, y down; a Canvas converts to canvas units), the wheel,
// keys (with Shift and Ctrl) and typed text, also in the order they came for an input field. Back ends feed
// it between frames; the scene clears the per-frame events at the end of every frame, keeping the pointer's
// position and held state. Main thread.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Geometry.h"

namespace engine {

// Back is the Android back key; on a desktop the escape key.
// Letters come from the window only as Ctrl shortcuts (Q: quit); typing arrives as text.
enum class Key { Back, Backspace, Delete, Enter, Tab, Left, Right, Up, Down, Home, End, A, C, V, X, Q };

// Held with a key. Command is Ctrl (the shortcuts' modifier on the desktops we run on).
enum class KeyModifiers : unsigned { None = 0, Shift = 1, Command = 2 };
constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasModifier(KeyModifiers set, KeyModifiers flag) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

struct KeyPress {
    Key key = Key::Enter;
    KeyModifiers modifiers = KeyModifiers::None;
};

// One step of keyboard input in the order it came: a key went down, or text was typed.
struct KeyboardEvent {
    std::optional<KeyPress> key;
    std::string text;  // UTF-8; empty for a key
};

class Input {
public:
    // Fed by back ends (and the scripted driver).
    void MovePointer(Vec2 pixel);
    void PressPointer();
    void ReleasePointer();
    void Scroll(float amount);  // positive: away from the user (content moves down)
    void PressKey(Key key, KeyModifiers modifiers = KeyModifiers::None);
    void TypeText(std::string_view utf8);

    // Read during a frame.
    Vec2 PointerPosition() const { return position_; }
    Vec2 PointerDelta() const { return position_ - framePosition_; }  // moved since last frame
    Vec2 PointerPressPosition() const { return pressPosition_; }      // where the last press began
    bool PointerWentDown() const { return wentDown_; }
    bool PointerWentUp() const { return wentUp_; }
    bool PointerHeld() const { return held_; }
    float WheelDelta() const { return wheel_; }
    bool KeyWentDown(Key key) const { return keys_.contains(key); }
    bool BackWentDown() const { return KeyWentDown(Key::Back); }
    // Text typed this frame, for the focused field; taking it leaves none for others.
    const std::string& Text() const { return text_; }
    std::string TakeText();
    // This frame's keys and text in order, for the focused field; taking them takes the text too
    // (the keys still read as down for KeyWentDown).
    std::vector<KeyboardEvent> TakeKeyboardEvents();

    // Called by the scene at the end of every frame.
    void EndFrame();

private:
    Vec2 position_{};
    Vec2 framePosition_{};
    Vec2 pressPosition_{};
    bool hasPosition_ = false;
    bool wentDown_ = false;
    bool wentUp_ = false;
    bool held_ = false;
    float wheel_ = 0;
    std::set<Key> keys_;
    std::string text_;
    std::vector<KeyboardEvent> keyboard_;
};

}  // namespace engine
