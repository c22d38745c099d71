#pragma once
// This frame's user input as the back ends report it and widgets read it: one pointer (mouse or
// touch) in screen pixels (origin top-left, y down; a Canvas converts to canvas units), the wheel,
// a few keys and typed text. Back ends feed it between frames; the scene clears the per-frame
// events at the end of every frame, keeping the pointer's position and held state. Main thread.
#include <set>
#include <string>
#include <string_view>

#include "engine/core/Geometry.h"

namespace engine {

// Back is the Android back key; on a desktop the escape key.
enum class Key { Back, Backspace, Delete, Enter, Tab, Left, Right, Home, End };

class Input {
public:
    // Fed by back ends (and the scripted driver).
    void MovePointer(Vec2 pixel);
    void PressPointer();
    void ReleasePointer();
    void Scroll(float amount);  // positive: away from the user (content moves down)
    void PressKey(Key key);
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
};

}  // namespace engine
