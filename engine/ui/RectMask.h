#pragma once
// Clips what its object's children draw, and where they can be tapped, to the object's
// rectangle (a scroll view's viewport). No behaviour of its own. Main thread only.
#include "engine/core/Component.h"

namespace engine {

class RectMask : public Component {};

}  // namespace engine
