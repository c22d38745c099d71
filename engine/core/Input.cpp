/*
 * Gathers what the back ends report into per-frame state that widgets poll or take; EndFrame then
 * drops the events and restarts the pointer's movement from where it stands.
 */
#include "engine/core/Input.h"

#include <utility>

namespace engine {

void Input::MovePointer(Vec2 pixel) {
    if (!hasPosition_) {
        hasPosition_ = true;
        framePosition_ = pixel;  // the first sighting is no movement
    }
    position_ = pixel;
}

void Input::PressPointer() {
    // A repeated press while held changes nothing, so pressPosition_ keeps the spot where the hold
    // began.
    if (!held_) {
        held_ = true;
        wentDown_ = true;
        pressPosition_ = position_;
    }
}

void Input::ReleasePointer() {
    if (held_) {
        held_ = false;
        wentUp_ = true;
    }
}

void Input::Scroll(float amount) {
    wheel_ += amount;
}

void Input::PressKey(Key key, KeyModifiers modifiers) {
    keys_.insert(key);
    keyboard_.push_back(KeyboardEvent{KeyPress{key, modifiers}, {}});
}

void Input::TypeText(std::string_view utf8) {
    if (utf8.empty()) {
        return;
    }
    text_.append(utf8);
    keyboard_.push_back(KeyboardEvent{std::nullopt, std::string(utf8)});
}

std::string Input::TakeText() {
    // Typed text sits in both text_ and keyboard_; dropping its entries here stops it being read
    // twice, while key presses stay queued in order.
    std::erase_if(keyboard_, [](const KeyboardEvent& e) { return !e.key; });
    return std::exchange(text_, {});
}

std::vector<KeyboardEvent> Input::TakeKeyboardEvents() {
    text_.clear();
    return std::exchange(keyboard_, {});
}

void Input::EndFrame() {
    framePosition_ = position_;
    wentDown_ = false;
    wentUp_ = false;
    wheel_ = 0;
    keys_.clear();
    text_.clear();
    keyboard_.clear();
}

}  // namespace engine
