#pragma once
// Small lookups over a widget's own part of the tree, shared by the screen dump and the scripted
// driver. Main thread only.
#include <functional>

namespace engine {

class GameObject;
class Label;
class PointerHandler;

// The first enabled PointerHandler component of `object` itself, or null.
PointerHandler* OwnPointerHandler(const GameObject& object);

// The first active label at or below `object` for which `match` holds, in tree order, without
// looking inside descendants that take taps themselves (a button inside a row has its own text).
Label* FindOwnLabel(const GameObject& object, const std::function<bool(Label&)>& match);

}  // namespace engine
